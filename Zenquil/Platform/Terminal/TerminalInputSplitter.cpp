#include "Platform/Terminal/TerminalInputSplitter.h"

#include <vterm.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace zenquil {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
// Keeps a huge parameter from overflowing; libvterm caps its own arguments too.
constexpr long kArgumentLimit = 1L << 24;
// libvterm 0.1.4's CSI_ARGS_MAX.
constexpr size_t kMaxArguments = 16;

// The marks a cell keeps after its character.
constexpr int kMaxMarks = VTERM_MAX_CHARS_PER_CELL - 1;
// U+FFFD, which libvterm prints for what it cannot decode.
constexpr char kReplacement[] = "\xef\xbf\xbd";

// The characters libvterm 0.1.4 combines with the one before (its own table, which the
// library does not export), first and last of each range.
struct CodepointRange {
    char32_t first;
    char32_t last;
};
constexpr CodepointRange kCombining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0600, 0x0603}, {0x0610, 0x0615}, {0x064B, 0x065E}, {0x0670, 0x0670},
    {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A},
    {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0901, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D},
    {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD},
    {0x09E2, 0x09E3}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8}, {0x0ACD, 0x0ACD},
    {0x0AE2, 0x0AE3}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43}, {0x0B4D, 0x0B4D},
    {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48},
    {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD},
    {0x0CE2, 0x0CE3}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC},
    {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E},
    {0x0F80, 0x0F84}, {0x0F86, 0x0F87}, {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
    {0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF}, {0x135F, 0x135F},
    {0x1712, 0x1714}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5}, {0x17B7, 0x17BD},
    {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180D}, {0x18A9, 0x18A9}, {0x1920, 0x1922},
    {0x1927, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B}, {0x1A17, 0x1A18}, {0x1B00, 0x1B03}, {0x1B34, 0x1B34},
    {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42}, {0x1B6B, 0x1B73}, {0x1DC0, 0x1DCA}, {0x1DFE, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2063}, {0x206A, 0x206F}, {0x20D0, 0x20EF}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06},
    {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A}, {0x10A3F, 0x10A3F}, {0x1D167, 0x1D169}, {0x1D173, 0x1D182},
    {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xE0100, 0xE01EF}
};

bool isCombining(char32_t codepoint)
{
    if (codepoint < kCombining[0].first)
        return false;
    const auto* range = std::upper_bound(std::begin(kCombining), std::end(kCombining), codepoint,
                                         [](char32_t c, const CodepointRange& r) { return c < r.first; });
    return codepoint <= std::prev(range)->last;
}

// The bytes of the sequence a UTF-8 lead starts, as libvterm 0.1.4 reads them (up to six);
// 1 for a byte that starts none.
qsizetype utf8Length(unsigned char lead)
{
    return lead >= 0xfe ? 1 : lead >= 0xfc ? 6 : lead >= 0xf8 ? 5 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// The length of a UTF-8 sequence that the end of bytes cuts short; 0 when there is none.
qsizetype incompleteUtf8Tail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 6 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(bytes[size - back]);
        if ((c & 0xc0) == 0x80)
            continue; // a continuation byte: the lead is further back
        return back < utf8Length(c) ? back : 0;
    }
    return 0;
}

} // namespace

void TerminalInputSplitter::beginEscape(qsizetype at)
{
    state_ = State::Escape;
    escapeIntermediate_ = false;
    escapeIntermediates_ = false;
    sequenceStart_ = at;
}

TerminalInputSplitter::Utf8Character TerminalInputSplitter::utf8Character(QByteArrayView data, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(data[at]);
    const qsizetype length = utf8Length(lead);
    if (length == 1)
        return {1, true, U'\ufffd'}; // a stray continuation byte, 0xfe or 0xff
    char32_t codepoint = lead & (0x7f >> length);
    qsizetype read = 1;
    for (; read < length && at + read < data.size(); ++read) {
        const auto c = static_cast<unsigned char>(data[at + read]);
        if ((c & 0xc0) != 0x80)
            return {read, false, U'\ufffd'};
        codepoint = (codepoint << 6) | (c & 0x3f);
    }
    if (read < length)
        return {read, false, U'\ufffd'};
    // libvterm's checks: overlong forms, surrogates and the two noncharacters.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    if (codepoint < kLeast[length] || (codepoint >= 0xd800 && codepoint <= 0xdfff) || codepoint == 0xfffe ||
        codepoint == 0xffff)
        codepoint = U'\ufffd';
    return {length, true, codepoint};
}

bool TerminalInputSplitter::plainPrinting() const
{
    return modes_.asciiSet[modes_.shiftedIn] && !modes_.insert && !modes_.origin && !modes_.protectedPen;
}

// libvterm runs SO and SI wherever they come, inside sequences and strings too.
void TerminalInputSplitter::control(unsigned char c)
{
    if (c == 0x0e)
        modes_.shiftedIn = 1;
    else if (c == 0x0f)
        modes_.shiftedIn = 0;
}

void TerminalInputSplitter::escapeFinal(unsigned char c)
{
    if (escapeIntermediate_) {
        // A designation: "(" ... "+" for G0 ... G3 of 94 characters, "-" ... "/" for G1 ... G3
        // of 96. Anything but a plain "ESC ( B" and its like counts as another set.
        const unsigned char i = escapeFirstIntermediate_;
        const int set = i >= '(' && i <= '+' ? i - '(' : i >= '-' && i <= '/' ? i - ',' : -1;
        if (set >= 0)
            modes_.asciiSet[set] = !escapeIntermediates_ && i <= '+' && c == 'B';
        return;
    }
    if (c == 'n')
        modes_.shiftedIn = 2;
    else if (c == 'o')
        modes_.shiftedIn = 3;
    else if (c == 'N' || c == 'O')
        modes_.singleShift = true;
}

void TerminalInputSplitter::csiFinal(unsigned char c)
{
    const long first = csiArguments_.front();
    const bool missing = CSI_ARG_IS_MISSING(first);
    const long value = CSI_ARG(first);
    if (c == 'r') {
        // DECSTBM; libvterm clamps the top it takes, so this stays at or above it. An odd
        // form only ever raises the bound.
        const long top = missing ? 0 : std::max(0L, value - 1);
        if (csiUsable_ && csiLeader_ == 0 && csiIntermediate_ == 0)
            topMarginBound_ = top;
        else
            topMarginBound_ = std::max(topMarginBound_, top);
        return;
    }
    if (c == 'q' && csiIntermediate_ == '"') {
        // DECSCA; a form libvterm might read otherwise counts as protecting.
        if (csiIntermediates_ || csiLeader_ != 0 || csiSubParameters_)
            modes_.protectedPen = true;
        else if (missing || value == 0 || value == 2)
            modes_.protectedPen = false;
        else if (value == 1)
            modes_.protectedPen = true;
        return;
    }
    if ((c != 'h' && c != 'l') || missing)
        return;
    const bool set = c == 'h';
    if (!csiUsable_ || csiIntermediate_ != 0) {
        // An odd form only ever turns a mode on here.
        if (set && value == 4)
            modes_.insert = true;
        if (set && value == 6)
            modes_.origin = true;
        return;
    }
    if (csiLeader_ == 0 && value == 4)
        modes_.insert = set;
    else if (csiLeader_ == '?' && value == 6)
        modes_.origin = set;
}

bool TerminalInputSplitter::csiByte(unsigned char c)
{
    const bool first = csiFirstByte_;
    csiFirstByte_ = false;
    if (c <= ';') {
        if (csiArgumentsRead_ == CsiArguments::Leaders)
            csiArgumentsRead_ = CsiArguments::Reading;
        if (csiArgumentsRead_ == CsiArguments::Reading && c >= ':' && csiArguments_.size() == kMaxArguments)
            csiArgumentsRead_ = CsiArguments::Full;
        if (csiArgumentsRead_ == CsiArguments::Full)
            return false;
    } else if (csiArgumentsRead_ != CsiArguments::Leaders) {
        csiArgumentsRead_ = CsiArguments::Past;
    }
    if (c >= '0' && c <= '9') {
        long& argument = csiArguments_.back();
        if (argument == long(CSI_ARG_MISSING))
            argument = 0;
        if (argument < kArgumentLimit)
            argument = argument * 10 + (c - '0');
    } else if (c == ':') {
        csiArguments_.back() |= long(CSI_ARG_FLAG_MORE);
        csiArguments_.push_back(long(CSI_ARG_MISSING));
        csiSubParameters_ = true;
    } else if (c == ';') {
        csiArguments_.push_back(long(CSI_ARG_MISSING));
    } else if (c >= '<' && c <= '?') {
        if (first)
            csiLeader_ = char(c);
        else
            csiUsable_ = false;
    }
    return true;
}

namespace {

// Whether an SGR carries something libvterm 0.1.4 drops: faint ("2" on its own, not one of
// a colour's arguments, as in the frequent truecolour "38;2;r;g;b") or a sub-parameter.
bool needsRenditionReport(const std::vector<long>& arguments, bool subParameters)
{
    if (subParameters)
        return true;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const long argument = arguments[i];
        if (argument == 2)
            return true;
        if ((argument == 38 || argument == 48 || argument == 58) && i + 1 < arguments.size())
            i += arguments[i + 1] == 5 ? 2 : arguments[i + 1] == 2 ? 4 : 1;
    }
    return false;
}

} // namespace

void TerminalInputSplitter::write(QByteArrayView chunk, Handler& handler)
{
    QByteArray joined;
    bool ownData = false;
    QByteArrayView data = chunk;
    if (!held_.isEmpty()) {
        joined = std::exchange(held_, {});
        joined.append(chunk);
        data = joined;
        ownData = true;
    }
    // For the few bytes passed on in another order; the indices stay as they are.
    auto mutableData = [&]() -> char* {
        if (!ownData) {
            joined = data.toByteArray();
            ownData = true;
        }
        char* bytes = joined.data();
        data = joined;
        return bytes;
    };
    const qsizetype size = data.size();
    qsizetype passed = 0;
    auto passUpTo = [&](qsizetype end) {
        if (end > passed)
            handler.passBytes(data.sliced(passed, end - passed));
        passed = end;
    };
    sequenceStart_ = -1;

    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (state_) {
        case State::Ground: {
            if (c == kEsc) {
                beginEscape(i);
            } else if (c >= 0x20 && c <= 0x7e) {
                qsizetype end = i + 1;
                while (end < size && static_cast<unsigned char>(data[end]) - 0x20u < 0x5fu)
                    ++end;
                marks_ = 0;
                if (modes_.singleShift) {
                    modes_.singleShift = false; // spent on this run's first character
                } else if (end - i >= kMinPlainRun && plainPrinting()) {
                    passUpTo(i);
                    handler.plainText(data.sliced(i, end - i));
                    passed = end;
                }
                i = end - 1;
            } else if (c < 0x20) {
                control(c);
            } else if (c >= 0x80 && modes_.singleShift) {
                // libvterm reads the byte as its seven-bit self in the shifted set, and skips
                // it while that is a control.
                const unsigned char low = c & 0x7f;
                if (low >= 0x20 && low != 0x7f) {
                    modes_.singleShift = false;
                    marks_ = 0;
                }
            } else if (c >= 0x80) {
                const Utf8Character character = utf8Character(data, i);
                if (!character.whole) {
                    if (i + character.length == size) {
                        i = size - 1; // the read cut it: held below
                        break;
                    }
                    passUpTo(i);
                    handler.passBytes(kReplacement);
                    passed = i + character.length;
                    marks_ = 0;
                } else if (!isCombining(character.codepoint)) {
                    marks_ = 0;
                } else if (marks_ < kMaxMarks) {
                    ++marks_;
                } else {
                    passUpTo(i);
                    passed = i + character.length;
                }
                i += character.length - 1;
            }
            break;
        }

        case State::Escape:
            if (c == kEsc) {
                beginEscape(i);
            } else if (c == kCan || c == kSub) {
                state_ = State::Ground;
            } else if (c < 0x20) {
                // C0 controls run inside an escape without ending it.
                control(c);
            } else if (c >= 0x7f) {
                // libvterm 0.1.4 skips DEL and eight-bit bytes after an ESC.
            } else if (c <= 0x2f) {
                if (escapeIntermediate_)
                    escapeIntermediates_ = true;
                else
                    escapeFirstIntermediate_ = c;
                escapeIntermediate_ = true;
            } else if (c == '[') {
                // With intermediates as well: libvterm 0.1.4 drops them before these three.
                state_ = State::Csi;
                csiLeader_ = 0;
                csiFirstByte_ = true;
                csiUsable_ = true;
                csiSubParameters_ = false;
                csiArgumentsRead_ = CsiArguments::Leaders;
                csiIntermediate_ = 0;
                csiIntermediates_ = false;
                csiArguments_.assign(1, long(CSI_ARG_MISSING));
            } else if (c == ']' || c == 'P') {
                state_ = State::String;
                stringPassed_ = false;
                stringIsOsc_ = c == ']';
            } else if (escapeIntermediate_) {
                if (escapeFirstIntermediate_ == '#' && !escapeIntermediates_ && c >= '3' && c <= '6') {
                    passUpTo(i);
                    if (!handler.cursorOnScreen())
                        handler.passBytes(" "); // a second intermediate: libvterm ignores the sequence
                }
                escapeFinal(c);
                state_ = State::Ground;
                if (escapeFirstIntermediate_ == '#' && c == '8') {
                    passUpTo(i + 1);
                    handler.alignmentTest();
                }
            } else if (c == 'c') {
                state_ = State::Ground;
                modes_ = {};
                topMarginBound_ = 0;
                passUpTo(i + 1);
                handler.fullReset();
            } else {
                escapeFinal(c);
                state_ = State::Ground;
            }
            break;

        case State::Csi:
            if (c == kEsc) {
                beginEscape(i);
            } else if (c == kCan || c == kSub) {
                state_ = State::Ground;
            } else if (c < 0x20 || c == 0x7f) {
                // Executed or ignored inside the sequence.
                control(c);
            } else if (c <= 0x2f) {
                csiUsable_ = false; // intermediates
                csiFirstByte_ = false;
                csiArgumentsRead_ = CsiArguments::Past;
                if (csiIntermediate_ != 0)
                    csiIntermediates_ = true;
                else
                    csiIntermediate_ = c;
            } else if (c <= 0x3f) {
                if (!csiByte(c)) {
                    passUpTo(i);
                    passed = i + 1;
                }
            } else {
                state_ = State::Ground;
                csiFinal(c);
                if (c == 'b' && csiUsable_ && csiLeader_ == 0) {
                    passUpTo(i);
                    if (!handler.canRepeat())
                        handler.passBytes(" "); // an intermediate: libvterm knows no "CSI SP b"
                }
                if (!csiUsable_) {
                } else if (c == 'u' && !csiSubParameters_ && (csiLeader_ == '<' || csiLeader_ == '=')) {
                    passUpTo(i + 1);
                    handler.keyboardSequence(csiLeader_, csiArguments_);
                } else if (csiLeader_ != 0) {
                } else if (c == 'm' && needsRenditionReport(csiArguments_, csiSubParameters_)) {
                    passUpTo(i + 1);
                    handler.graphicRendition(csiArguments_);
                } else if (c == 'J' && !csiSubParameters_ && csiArguments_.size() == 1 && csiArguments_[0] == 3) {
                    passUpTo(i + 1);
                    handler.eraseScrollback();
                }
            }
            break;

        case State::String:
            if (c == kBel && stringIsOsc_) {
                state_ = State::Ground;
                passUpTo(i + 1);
                handler.oscEnded(true);
            } else if (c == kBel || c == kCan || c == kSub) {
                state_ = State::Ground;
            } else if (c == kEsc) {
                state_ = State::StringEscape;
            } else if (c < 0x20) {
                control(c);
            }
            break;

        case State::StringEscape:
            if (c == 0 || c == 0x7f || (c < 0x20 && c != kCan && c != kSub && c != kEsc)) {
                // libvterm 0.1.4 takes the ESC into the string here and stays after it, and
                // at a backslash next it copies the string's last piece with a length of -1,
                // reading past its input. In front of the ESC, libvterm reads NUL and DEL as
                // nothing and runs a control as it would have here; a BEL there would end
                // the string, so it goes as a NUL.
                Q_ASSERT(i > 0 && static_cast<unsigned char>(data[i - 1]) == kEsc);
                char* bytes = mutableData();
                bytes[i - 1] = c == kBel ? '\0' : char(c);
                bytes[i] = char(kEsc);
                control(c);
            } else if (c == '\\') {
                state_ = State::Ground;
                if (stringIsOsc_) {
                    passUpTo(i + 1);
                    handler.oscEnded(false);
                }
            } else {
                // Any other byte ends the string, eight-bit ones too, and its ESC starts a
                // new sequence: read this byte again after that ESC.
                beginEscape(i - 1);
                --i;
            }
            break;
        }
    }

    const bool inString = state_ == State::String || state_ == State::StringEscape;
    const bool loneEscape = state_ == State::Escape && !escapeIntermediate_ && sequenceStart_ == size - 1;
    if (sequenceStart_ >= 0 && ((inString && !stringPassed_) || loneEscape)) {
        if (size - sequenceStart_ <= kMaxHeldBytes) {
            passUpTo(sequenceStart_);
            held_ = data.sliced(sequenceStart_).toByteArray();
            state_ = State::Ground;
            return;
        }
        if (inString)
            stringPassed_ = true;
    }
    // A string passed on in pieces: its ESC waits for the byte after it, which libvterm must
    // read in the same write, or it reads the string's end with a length of -1.
    if (state_ == State::StringEscape) {
        passUpTo(size - 1);
        held_ = QByteArray(1, char(kEsc));
        state_ = State::String;
        return;
    }
    // A character the read cut in two waits for the rest of its bytes.
    if (state_ == State::Ground) {
        const qsizetype tail = incompleteUtf8Tail(data.sliced(passed));
        if (tail > 0) {
            passUpTo(size - tail);
            held_ = data.sliced(size - tail).toByteArray();
            return;
        }
    }
    passUpTo(size);
}

void TerminalInputSplitter::flush(Handler& handler)
{
    if (held_.isEmpty())
        return;
    const QByteArray bytes = std::exchange(held_, {});
    write(bytes, handler);
    if (!held_.isEmpty()) {
        const QByteArray rest = std::exchange(held_, {});
        handler.passBytes(rest);
        // Ends the sequence in libvterm too, as here: a string left open there would take
        // what comes next as its end.
        if (rest.startsWith(char(kEsc)))
            handler.passBytes(QByteArrayView("\x18", 1));
    }
    state_ = State::Ground;
}

} // namespace zenquil
