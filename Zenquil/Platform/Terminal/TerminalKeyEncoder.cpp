#include "Platform/Terminal/TerminalKeyEncoder.h"

#include <algorithm>
#include <array>

namespace zenquil {

namespace {

constexpr char kEscape = '\x1b';
constexpr unsigned kShift = unsigned(TerminalModifier::Shift);
constexpr unsigned kAlt = unsigned(TerminalModifier::Alt);
constexpr unsigned kCtrl = unsigned(TerminalModifier::Ctrl);
// The keyboard-enhancement flags under which Alt with a character is a key of its own:
// disambiguate (1) and report all keys as escape codes (8).
constexpr unsigned kAltAsCsiU = 1u | 8u;

// How a key is written.
enum class Form {
    Literal, // one byte; with Alt alone ESC before it, with Shift or Ctrl "CSI byte ; m u"
    Tab,     // a literal, but Shift makes it back-tab, "CSI Z"
    Cursor,  // "CSI A", "SS3 A" in cursor-key application mode, "CSI 1 ; m A"
    Ss3,     // "SS3 P" whatever the mode, "CSI 1 ; m P"
    Tilde,   // "CSI n ~", "CSI n ; m ~"
    Keypad,  // a literal, or in keypad application mode "SS3 p", "CSI 1 ; m p"
};

struct KeyFacts {
    TerminalKey key;
    Form form;
    char byte;  // the literal, or the final byte of the cursor and SS3 keys
    char final; // the keypad's final byte in application mode
    int number; // the tilde keys' number
};

// In the order of TerminalKey.
constexpr std::array<KeyFacts, 44> kKeys{{
    {TerminalKey::Enter, Form::Literal, '\r', 0, 0},
    {TerminalKey::Tab, Form::Tab, '\t', 0, 0},
    {TerminalKey::Backspace, Form::Literal, '\x7f', 0, 0},
    {TerminalKey::Escape, Form::Literal, kEscape, 0, 0},
    {TerminalKey::Up, Form::Cursor, 'A', 0, 0},
    {TerminalKey::Down, Form::Cursor, 'B', 0, 0},
    {TerminalKey::Left, Form::Cursor, 'D', 0, 0},
    {TerminalKey::Right, Form::Cursor, 'C', 0, 0},
    {TerminalKey::Insert, Form::Tilde, 0, 0, 2},
    {TerminalKey::Delete, Form::Tilde, 0, 0, 3},
    {TerminalKey::Home, Form::Cursor, 'H', 0, 0},
    {TerminalKey::End, Form::Cursor, 'F', 0, 0},
    {TerminalKey::PageUp, Form::Tilde, 0, 0, 5},
    {TerminalKey::PageDown, Form::Tilde, 0, 0, 6},
    {TerminalKey::F1, Form::Ss3, 'P', 0, 0},
    {TerminalKey::F2, Form::Ss3, 'Q', 0, 0},
    {TerminalKey::F3, Form::Ss3, 'R', 0, 0},
    {TerminalKey::F4, Form::Ss3, 'S', 0, 0},
    {TerminalKey::F5, Form::Tilde, 0, 0, 15},
    {TerminalKey::F6, Form::Tilde, 0, 0, 17},
    {TerminalKey::F7, Form::Tilde, 0, 0, 18},
    {TerminalKey::F8, Form::Tilde, 0, 0, 19},
    {TerminalKey::F9, Form::Tilde, 0, 0, 20},
    {TerminalKey::F10, Form::Tilde, 0, 0, 21},
    {TerminalKey::F11, Form::Tilde, 0, 0, 23},
    {TerminalKey::F12, Form::Tilde, 0, 0, 24},
    {TerminalKey::Keypad0, Form::Keypad, '0', 'p', 0},
    {TerminalKey::Keypad1, Form::Keypad, '1', 'q', 0},
    {TerminalKey::Keypad2, Form::Keypad, '2', 'r', 0},
    {TerminalKey::Keypad3, Form::Keypad, '3', 's', 0},
    {TerminalKey::Keypad4, Form::Keypad, '4', 't', 0},
    {TerminalKey::Keypad5, Form::Keypad, '5', 'u', 0},
    {TerminalKey::Keypad6, Form::Keypad, '6', 'v', 0},
    {TerminalKey::Keypad7, Form::Keypad, '7', 'w', 0},
    {TerminalKey::Keypad8, Form::Keypad, '8', 'x', 0},
    {TerminalKey::Keypad9, Form::Keypad, '9', 'y', 0},
    {TerminalKey::KeypadMultiply, Form::Keypad, '*', 'j', 0},
    {TerminalKey::KeypadPlus, Form::Keypad, '+', 'k', 0},
    {TerminalKey::KeypadComma, Form::Keypad, ',', 'l', 0},
    {TerminalKey::KeypadMinus, Form::Keypad, '-', 'm', 0},
    {TerminalKey::KeypadPeriod, Form::Keypad, '.', 'n', 0},
    {TerminalKey::KeypadDivide, Form::Keypad, '/', 'o', 0},
    // Line feed, not xterm's CR: what the terminal has always sent.
    {TerminalKey::KeypadEnter, Form::Keypad, '\n', 'M', 0},
    {TerminalKey::KeypadEqual, Form::Keypad, '=', 'X', 0},
}};

constexpr bool keysInOrder()
{
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (size_t(kKeys[i].key) != i)
            return false;
    return size_t(TerminalKey::KeypadEqual) + 1 == kKeys.size();
}
static_assert(keysInOrder(), "kKeys follows TerminalKey");

void appendCsi(QByteArray& out, const TerminalInputModes& modes)
{
    if (modes.eightBitControls)
        out += '\x9b';
    else
        out += QByteArrayView("\x1b[");
}

void appendSs3(QByteArray& out, const TerminalInputModes& modes)
{
    if (modes.eightBitControls)
        out += '\x8f';
    else
        out += QByteArrayView("\x1bO");
}

// "CSI 1 ; m X", or "CSI X" without modifiers.
void appendModifiedFinal(QByteArray& out, char final, unsigned bits, const TerminalInputModes& modes)
{
    appendCsi(out, modes);
    if (bits != 0) {
        out += QByteArrayView("1;");
        out += QByteArray::number(bits + 1);
    }
    out += final;
}

// "SS3 X" where the key has that form and no modifiers are held, else "CSI 1 ; m X" or "CSI X".
void appendFinal(QByteArray& out, char final, unsigned bits, bool ss3, const TerminalInputModes& modes)
{
    if (bits == 0 && ss3) {
        appendSs3(out, modes);
        out += final;
    } else {
        appendModifiedFinal(out, final, bits, modes);
    }
}

// "CSI code ; m u"; the code as a signed number, as it has always been sent.
void appendCsiU(QByteArray& out, qint32 code, unsigned bits, const TerminalInputModes& modes)
{
    appendCsi(out, modes);
    out += QByteArray::number(code);
    out += ';';
    out += QByteArray::number(bits + 1);
    out += 'u';
}

void appendLiteral(QByteArray& out, char byte, unsigned bits, const TerminalInputModes& modes)
{
    if (bits == 0) {
        out += byte;
    } else if (bits == kAlt) {
        out += kEscape;
        out += byte;
    } else {
        appendCsiU(out, qint32(static_cast<unsigned char>(byte)), bits, modes);
    }
}

// UTF-8 extended past U+10FFFF to 31 bits in the old five- and six-byte forms, as the
// terminal has always written every value, mouse positions included.
void appendUtf8(QByteArray& out, quint32 value)
{
    if (value < 0x80) {
        out += char(value);
        return;
    }
    const int length = value < 0x800 ? 2 : value < 0x10000 ? 3 : value < 0x200000 ? 4 : value < 0x4000000 ? 5 : 6;
    static constexpr unsigned char kLead[] = {0, 0, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
    char bytes[6];
    for (int i = length - 1; i > 0; --i) {
        bytes[i] = char(0x80 | (value & 0x3f));
        value >>= 6;
    }
    bytes[0] = char(kLead[length] | (value & (0x7fu >> length)));
    out.append(bytes, length);
}

// Characters Ctrl turns into a control character (the rest go as "CSI code ; m u"): space,
// backslash to underscore, and the letters but i, j and m, which would read as Tab,
// line feed and Return.
bool hasControlCharacter(char32_t c)
{
    return c == U' ' || (c >= U'\\' && c <= U'_') || (c >= U'a' && c <= U'z' && c != U'i' && c != U'j' && c != U'm');
}

// The mouse report's button value: Shift, Alt and Ctrl add 4, 8 and 16.
unsigned mouseModifierBits(TerminalModifiers modifiers)
{
    return (modifiers.testFlag(TerminalModifier::Shift) ? 4u : 0u) |
           (modifiers.testFlag(TerminalModifier::Alt) ? 8u : 0u) |
           (modifiers.testFlag(TerminalModifier::Ctrl) ? 16u : 0u);
}

void appendMouseReport(QByteArray& out, unsigned button, int row, int column, const TerminalInputModes& modes)
{
    const qint64 x = qint64(column) + 1;
    const qint64 y = qint64(row) + 1;
    appendCsi(out, modes);
    switch (modes.mouseEncoding) {
    case TerminalInputModes::MouseEncoding::Default:
        // One byte each: past 222 every position is 255.
        out += 'M';
        out += char(std::min<qint64>(button + 32, 255));
        out += char(std::min<qint64>(x + 32, 255));
        out += char(std::min<qint64>(y + 32, 255));
        break;
    case TerminalInputModes::MouseEncoding::Utf8:
        out += 'M';
        appendUtf8(out, quint32(button + 32));
        appendUtf8(out, quint32(x + 32));
        appendUtf8(out, quint32(y + 32));
        break;
    case TerminalInputModes::MouseEncoding::Sgr:
        out += '<';
        [[fallthrough]];
    case TerminalInputModes::MouseEncoding::Urxvt:
        // urxvt's own terminal adds 32 to the button; this one never has.
        out += QByteArray::number(button);
        out += ';';
        out += QByteArray::number(x);
        out += ';';
        out += QByteArray::number(y);
        out += 'M';
        break;
    }
}

} // namespace

QByteArray TerminalKeyEncoder::key(TerminalKey key, TerminalModifiers modifiers, const TerminalInputModes& modes)
{
    const auto index = size_t(key);
    if (index >= kKeys.size())
        return {};
    const KeyFacts& facts = kKeys[index];
    const unsigned bits = unsigned(modifiers.toInt()) & (kShift | kAlt | kCtrl);
    QByteArray out;
    switch (facts.form) {
    case Form::Literal:
        if (key == TerminalKey::Enter && modes.newLine)
            out += QByteArrayView("\r\n");
        else
            appendLiteral(out, facts.byte, bits, modes);
        break;
    case Form::Tab:
        if (bits & kShift)
            appendModifiedFinal(out, 'Z', bits == kShift ? 0 : bits, modes);
        else
            appendLiteral(out, facts.byte, bits, modes);
        break;
    case Form::Cursor:
        appendFinal(out, facts.byte, bits, modes.cursorKeysApplication, modes);
        break;
    case Form::Ss3:
        appendFinal(out, facts.byte, bits, true, modes);
        break;
    case Form::Tilde:
        appendCsi(out, modes);
        out += QByteArray::number(facts.number);
        if (bits != 0) {
            out += ';';
            out += QByteArray::number(bits + 1);
        }
        out += '~';
        break;
    case Form::Keypad:
        if (modes.keypadApplication)
            appendFinal(out, facts.final, bits, true, modes);
        else
            appendLiteral(out, facts.byte, bits, modes);
        break;
    }
    return out;
}

QByteArray TerminalKeyEncoder::character(char32_t character, TerminalModifiers modifiers,
                                         const TerminalInputModes& modes, unsigned keyboardFlags)
{
    unsigned bits = unsigned(modifiers.toInt()) & (kShift | kAlt | kCtrl);
    if (character != U' ')
        bits &= ~kShift;
    QByteArray out;
    if (bits & kShift) {
        appendCsiU(out, qint32(character), bits, modes);
    } else if (bits & kCtrl) {
        if (hasControlCharacter(character)) {
            if (bits & kAlt)
                out += kEscape;
            out += char(character & 0x1f);
        } else {
            appendCsiU(out, qint32(character), bits, modes);
        }
    } else if (bits & kAlt) {
        if (keyboardFlags & kAltAsCsiU) {
            // The program told Alt-x from ESC x apart: "CSI code ; 3 u", as the other
            // modified characters go.
            appendCsiU(out, qint32(character), bits, modes);
        } else {
            // ESC and the character's UTF-8, as xterm's metaSendsEscape sends it.
            out += kEscape;
            appendUtf8(out, quint32(character));
        }
    } else {
        appendUtf8(out, quint32(character));
    }
    return out;
}

QByteArray TerminalKeyEncoder::paste(QStringView text, const TerminalInputModes& modes)
{
    static constexpr QByteArrayView kEndMarker("\x1b[201~");
    const QByteArray body = text.toUtf8();
    QByteArray out;
    out.reserve(body.size() + 2 * 6);
    if (modes.bracketedPaste) {
        appendCsi(out, modes);
        out += QByteArrayView("200~");
    }
    // Markers are removed from the text with its line breaks already turned into CR. The
    // marker cannot overlap itself, so every order of removal leaves the same text: the one
    // that drops each marker as soon as its last byte is written.
    const qsizetype bodyStart = out.size();
    for (qsizetype i = 0; i < body.size(); ++i) {
        char byte = body[i];
        if (byte == '\n') {
            byte = '\r';
        } else if (byte == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            ++i;
        }
        out += byte;
        if (byte == '~' && out.size() - bodyStart >= kEndMarker.size() && out.endsWith(kEndMarker))
            out.chop(kEndMarker.size());
    }
    if (modes.bracketedPaste) {
        appendCsi(out, modes);
        out += QByteArrayView("201~");
    }
    return out;
}

QByteArray TerminalKeyEncoder::wheel(int row, int column, bool up, TerminalModifiers modifiers,
                                     const TerminalInputModes& modes)
{
    using Protocol = TerminalInputModes::MouseProtocol;
    if (modes.mouseProtocol == Protocol::None)
        return {};
    row = std::max(row, 0);
    column = std::max(column, 0);
    // X10 reports carry no modifiers.
    const unsigned bits = modes.mouseProtocol == Protocol::X10 ? 0 : mouseModifierBits(modifiers);
    QByteArray out;
    if (modes.mouseProtocol == Protocol::Move && (row != pointerRow_ || column != pointerColumn_))
        appendMouseReport(out, 3 + 32 + bits, row, column, modes); // motion, no button held
    pointerRow_ = row;
    pointerColumn_ = column;
    appendMouseReport(out, (up ? 64 : 65) + bits, row, column, modes);
    return out;
}

} // namespace zenquil
