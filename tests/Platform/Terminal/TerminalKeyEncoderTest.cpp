/*
 * Checks the bytes TerminalKeyEncoder sends for keys, characters, pastes and mouse-wheel steps.
 * The first test reads a recorded table: helpers turn each row's words into modes, an event and
 * expected bytes, and the encoder's answers are compared column by column. The later tests state
 * their expectations in code, for X10 wheel reports, for the pointer cell remembered between wheel
 * calls and for pastes whose end markers nest. Key, character and paste calls are static, while
 * wheel calls go through an encoder object because their output depends on earlier steps.
 */
#include "Platform/Terminal/TerminalKeyEncoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <map>
#include <string>
#include <vector>

using namespace zenquil;

namespace {

using Protocol = TerminalInputModes::MouseProtocol;
using Encoding = TerminalInputModes::MouseEncoding;

// Maps the key names used in the table to their enumerators. The recorded test also walks this map
// at its end, so a name added here needs rows in the table too.
const std::map<QByteArray, TerminalKey>& keysByName()
{
    static const std::map<QByteArray, TerminalKey> names = [] {
        std::map<QByteArray, TerminalKey> n{
            {"Enter", TerminalKey::Enter},
            {"Tab", TerminalKey::Tab},
            {"Backspace", TerminalKey::Backspace},
            {"Escape", TerminalKey::Escape},
            {"Up", TerminalKey::Up},
            {"Down", TerminalKey::Down},
            {"Left", TerminalKey::Left},
            {"Right", TerminalKey::Right},
            {"Insert", TerminalKey::Insert},
            {"Delete", TerminalKey::Delete},
            {"Home", TerminalKey::Home},
            {"End", TerminalKey::End},
            {"PageUp", TerminalKey::PageUp},
            {"PageDown", TerminalKey::PageDown},
            {"KeypadMultiply", TerminalKey::KeypadMultiply},
            {"KeypadPlus", TerminalKey::KeypadPlus},
            {"KeypadComma", TerminalKey::KeypadComma},
            {"KeypadMinus", TerminalKey::KeypadMinus},
            {"KeypadPeriod", TerminalKey::KeypadPeriod},
            {"KeypadDivide", TerminalKey::KeypadDivide},
            {"KeypadEnter", TerminalKey::KeypadEnter},
            {"KeypadEqual", TerminalKey::KeypadEqual},
        };
        // The function and digit keys are reached by adding to the first enumerator, so F1 to F12
        // and Keypad0 to Keypad9 must each stay consecutive and in order. With i = 4 the name is
        // F5 and the value is F1 + 4.
        for (int i = 0; i < 12; ++i)
            n.emplace("F" + QByteArray::number(i + 1), TerminalKey(int(TerminalKey::F1) + i));
        for (int i = 0; i < 10; ++i)
            n.emplace("Keypad" + QByteArray::number(i), TerminalKey(int(TerminalKey::Keypad0) + i));
        return n;
    }();
    return names;
}

// A lone dash records an event that sends nothing. Otherwise fromHex skips the spaces between
// pairs, so "1b 5b 41" gives three bytes.
QByteArray bytesFromHex(const QByteArray& field)
{
    return field == "-" ? QByteArray() : QByteArray::fromHex(field);
}

// The reverse of bytesFromHex. Failure messages use it because most answers start with an escape
// byte that would not print.
QByteArray hexOf(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray("-") : bytes.toHex(' ');
}

// The modes of a row, and the keyboard-enhancement flags of a "flags=N" word.
bool parseModes(const QList<QByteArray>& words, TerminalInputModes& modes, unsigned& keyboardFlags)
{
    // Protocol::X10 has no word here, so a row cannot ask for it and the wheel test further down
    // covers it instead.
    static const std::map<QByteArray, Protocol> protocols{
        {"none", Protocol::None}, {"click", Protocol::Click}, {"drag", Protocol::Drag}, {"move", Protocol::Move}};
    static const std::map<QByteArray, Encoding> encodings{
        {"default", Encoding::Default}, {"utf8", Encoding::Utf8}, {"sgr", Encoding::Sgr}, {"urxvt", Encoding::Urxvt}};
    for (const QByteArray& word : words) {
        // A dash stands for a row with no modes set. An empty word, as two spaces in a row would
        // give, matches nothing below and makes the row fail.
        if (word == "-")
            continue;
        // Words may come in any order and a mode that is not named keeps its default. The last
        // branch before the failure reads "flags=5" by skipping the six characters of the prefix;
        // the comma expression stores the number first and then tests ok, so "flags=x" is refused.
        if (word == "ckm")
            modes.cursorKeysApplication = true;
        else if (word == "kpam")
            modes.keypadApplication = true;
        else if (word == "lnm")
            modes.newLine = true;
        else if (word == "c1")
            modes.eightBitControls = true;
        else if (word == "bracketed")
            modes.bracketedPaste = true;
        else if (protocols.count(word))
            modes.mouseProtocol = protocols.at(word);
        else if (encodings.count(word))
            modes.mouseEncoding = encodings.at(word);
        else if (bool ok = false; word.startsWith("flags=") && (keyboardFlags = word.mid(6).toUInt(&ok), ok))
            continue;
        else
            return false;
    }
    return true;
}

// Reads "5,6" as row 5, column 6. The results count only when true is returned, since a half-valid
// text may already have written one of them.
bool parseCell(const QByteArray& text, int& row, int& column)
{
    const QList<QByteArray> parts = text.split(',');
    bool rowOk = false;
    bool columnOk = false;
    if (parts.size() == 2) {
        row = parts[0].toInt(&rowOk);
        column = parts[1].toInt(&columnOk);
    }
    return rowOk && columnOk;
}

// The modifiers of a row's columns, in order: none, S, A, SA, C, SC, AC, SAC.
TerminalModifiers modifiersOfColumn(int column)
{
    // The column number is itself the set of modifier bits: Shift is 1, Alt is 2 and Ctrl is 4.
    // Column 5 is 4 + 1, Ctrl with Shift, which is the SC of the list above.
    return TerminalModifiers::fromInt(column);
}

// The naive form of the paste rules: line breaks to CR, then every marker removed until
// none is left.
QByteArray pasteBodyByRepeatedRemoval(const QString& text)
{
    QString body = text;
    // The pair has to go first. Replacing single line feeds first would turn "\r\n" into two
    // carriage returns instead of one.
    body.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    body.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const QLatin1String marker("\x1b[201~");
    // One removal can join the text on both sides into a new marker: "\x1b[20", a whole marker and
    // "1~" leave "\x1b[201~" behind. Hence the loop rather than a single pass.
    while (body.contains(marker))
        body.remove(marker);
    return body.toUtf8();
}

} // namespace

// Each row is "event | modes | expected bytes", with eight byte columns for keys, characters and
// wheel steps and one for a paste. A malformed row stops the test at once, while wrong bytes are
// collected and reported together.
TEST(TerminalKeyEncoder, SendsTheRecordedBytesForEveryKeyCharacterPasteAndWheelStep)
{
    // The macro is a string literal joined to the path at compile time, so the table is read from
    // the source tree whatever the working directory is.
    QFile file(QStringLiteral(ZENQUIL_SOURCE_DIR "/tests/Platform/Terminal/TerminalKeyEncoderGolden.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    std::map<QByteArray, int> rowsOfKind;
    std::map<TerminalKey, int> rowsOfKey;
    std::vector<std::string> faults;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the table file.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": " + line.left(60).toStdString();
        QList<QByteArray> fields = line.split('|');
        for (QByteArray& field : fields)
            field = field.trimmed();
        TerminalInputModes modes;
        unsigned keyboardFlags = 0;
        // Checked before fields[1] and fields[2] are read. The exact number of columns depends on
        // the kind of row and is checked in its branch.
        ASSERT_GE(fields.size(), 3) << where;
        ASSERT_TRUE(parseModes(fields[1].split(' '), modes, keyboardFlags)) << where;
        const QList<QByteArray> event = fields[0].split(' ');
        const QByteArray& kind = event[0];
        // Only character() takes the flags. On another kind of row they would be read and then
        // silently ignored.
        ASSERT_TRUE(keyboardFlags == 0 || kind == "char") << where << ": only characters have flags";
        ++rowsOfKind[kind];
        std::vector<QByteArray> actual;
        if (kind == "key" || kind == "char" || kind == "wheel") {
            ASSERT_EQ(fields.size(), 2 + 8) << where;
            for (int column = 0; column < 8; ++column) {
                const TerminalModifiers modifiers = modifiersOfColumn(column);
                if (kind == "key") {
                    ASSERT_EQ(event.size(), 2) << where;
                    ASSERT_TRUE(keysByName().count(event[1])) << where;
                    const TerminalKey key = keysByName().at(event[1]);
                    // Adds one on the first column only, so the total counts rows and not the
                    // eight calls made for each.
                    rowsOfKey[key] += column == 0;
                    actual.push_back(TerminalKeyEncoder::key(key, modifiers, modes));
                } else if (kind == "char") {
                    ASSERT_EQ(event.size(), 2) << where;
                    ASSERT_TRUE(event[1].startsWith("U+")) << where;
                    bool ok = false;
                    // The digits after "U+" are hexadecimal, so "U+00E9" becomes 0xE9. A char32_t
                    // also holds code points above U+FFFF.
                    const auto c = char32_t(event[1].mid(2).toUInt(&ok, 16));
                    ASSERT_TRUE(ok) << where;
                    actual.push_back(TerminalKeyEncoder::character(c, modifiers, modes, keyboardFlags));
                } else {
                    int row = 0, columnOfCell = 0, fromRow = 0, fromColumn = 0;
                    ASSERT_EQ(event.size(), 5) << where;
                    ASSERT_TRUE(event[1] == "up" || event[1] == "down") << where;
                    ASSERT_TRUE(parseCell(event[2], row, columnOfCell) && event[3] == "from" &&
                                parseCell(event[4], fromRow, fromColumn))
                        << where;
                    // A new encoder for each column keeps one column's step from moving the
                    // pointer for the next. The first call, whose bytes are dropped, puts the
                    // pointer on the "from" cell; the second then shows whether the step needs a
                    // motion report.
                    TerminalKeyEncoder encoder;
                    (void)encoder.wheel(fromRow, fromColumn, event[1] == "up", {}, modes);
                    actual.push_back(encoder.wheel(row, columnOfCell, event[1] == "up", modifiers, modes));
                }
            }
        } else if (kind == "paste") {
            ASSERT_EQ(fields.size(), 3) << where;
            QString text;
            for (int i = 1; i < event.size(); ++i) {
                if (event[i] == "-")
                    continue;
                bool ok = false;
                // Each word is one UTF-16 unit, so a character above U+FFFF is written as two
                // words, its surrogates. A dash adds nothing, which lets a row record an empty
                // paste.
                text += QChar(char16_t(event[i].toUShort(&ok, 16)));
                ASSERT_TRUE(ok) << where;
            }
            actual.push_back(TerminalKeyEncoder::paste(text, modes));
        } else {
            FAIL() << where << ": unknown row";
        }
        for (size_t i = 0; i < actual.size(); ++i) {
            // The first two fields are the event and the modes, so answer i belongs to field 2 +
            // i.
            const QByteArray expected = bytesFromHex(fields[qsizetype(2 + i)]);
            // Twenty faults are enough to see a pattern without flooding the log, and a single one
            // already fails the test.
            if (actual[i] != expected && faults.size() < 20)
                faults.push_back(where + " column " + std::to_string(i) + ": " + hexOf(actual[i]).toStdString() +
                                 ", recorded " + hexOf(expected).toStdString());
        }
    }
    std::string listed;
    for (const std::string& fault : faults)
        listed += fault + "\n";
    EXPECT_TRUE(faults.empty()) << listed;
    // A table cut short would pass the rows it still has.
    for (const char* kind : {"key", "char", "paste", "wheel"})
        EXPECT_GT(rowsOfKind[kind], 0) << kind;
    // Indexing creates a zero count for a key that has no rows, so a key missing from the table
    // fails here instead of being passed over.
    for (const auto& [name, key] : keysByName())
        EXPECT_EQ(rowsOfKey[key], 16) << name.toStdString() << ": a row for each set of modes";
}

// The casts give values that no enumerator names, one below the range and one just past
// KeypadEqual. A key appended after KeypadEqual would make the second value a real key, and this
// test would have to move with it.
TEST(TerminalKeyEncoder, AKeyOutsideTheEnumerationSendsNothing)
{
    EXPECT_TRUE(TerminalKeyEncoder::key(TerminalKey(-1), {}, {}).isEmpty());
    EXPECT_TRUE(TerminalKeyEncoder::key(TerminalKey(int(TerminalKey::KeypadEqual) + 1), {}, {}).isEmpty());
}

// Not in the recorded table: the terminal had no X10 protocol before. xterm's reports for it
// are presses only and carry no modifiers.
TEST(TerminalKeyEncoder, X10WheelReportsCarryNoModifiersAndNoMotion)
{
    struct Case {
        Encoding encoding;
        bool up;
        TerminalModifiers modifiers;
        QByteArray bytes;
    };
    const TerminalModifiers all = TerminalModifier::Shift | TerminalModifier::Alt | TerminalModifier::Ctrl;
    // The cell is row 5, column 6 from zero, reported from one with the column first: 7;6. Wheel
    // up is button 64 and down is 65. The default form adds 32 to each number, so up gives 96, 39
    // and 38, the characters ` ' and &. Were the modifiers reported, all three would add 4 + 8 +
    // 16 to the button.
    const std::vector<Case> cases{
        {Encoding::Default, true, {}, "\x1b[M`'&"},
        {Encoding::Default, false, all, "\x1b[Ma'&"},
        {Encoding::Utf8, true, all, "\x1b[M`'&"},
        {Encoding::Sgr, false, all, "\x1b[<65;7;6M"},
        {Encoding::Urxvt, true, TerminalModifier::Shift, "\x1b[64;7;6M"},
    };
    for (const Case& c : cases) {
        TerminalInputModes modes;
        modes.mouseProtocol = Protocol::X10;
        modes.mouseEncoding = c.encoding;
        // A new encoder has no remembered pointer cell, the state in which Protocol::Move would
        // send a motion report first. The single sequence expected here shows that X10 sends none.
        TerminalKeyEncoder encoder;
        EXPECT_EQ(hexOf(encoder.wheel(5, 6, c.up, c.modifiers, modes)), hexOf(c.bytes)) << int(c.encoding);
    }
}

TEST(TerminalKeyEncoder, OnlyReportedStepsMoveThePointerTheProgramKnows)
{
    TerminalInputModes modes;
    modes.mouseProtocol = Protocol::Move;
    modes.mouseEncoding = Encoding::Sgr;
    TerminalKeyEncoder encoder;
    // The first step at a cell sends two reports: 35 is motion (32) with no button held (3), and
    // 64 is the wheel step. The repeat on the next line finds the pointer already there and sends
    // only the step.
    EXPECT_EQ(encoder.wheel(5, 6, true, {}, modes), "\x1b[<35;7;6M\x1b[<64;7;6M");
    EXPECT_EQ(encoder.wheel(5, 6, true, {}, modes), "\x1b[<64;7;6M");

    TerminalInputModes off = modes;
    off.mouseProtocol = Protocol::None;
    // With reporting off nothing is sent, and cell 9,9 must not be remembered. If it were, the
    // next step at 5,6 would begin with a motion report.
    EXPECT_TRUE(encoder.wheel(9, 9, false, {}, off).isEmpty());
    EXPECT_EQ(encoder.wheel(5, 6, false, {}, modes), "\x1b[<65;7;6M") << "the unreported step moved nothing";

    // A click-mode step moves it without a motion report.
    TerminalInputModes click = modes;
    click.mouseProtocol = Protocol::Click;
    EXPECT_EQ(encoder.wheel(1, 2, true, {}, click), "\x1b[<64;3;2M");
    EXPECT_EQ(encoder.wheel(1, 2, true, {}, modes), "\x1b[<64;3;2M");

    // The pointer was last at row 1, column 2, so clamping to cell 0,0 is a move and the motion
    // report comes back, with both positions sent as 1.
    EXPECT_EQ(encoder.wheel(-4, -1, true, {}, modes), "\x1b[<35;1;1M\x1b[<64;1;1M") << "negative cells count as 0";
}

TEST(TerminalKeyEncoder, APasteLeavesNoEndMarkerHoweverTheMarkersNest)
{
    TerminalInputModes bracketed;
    bracketed.bracketedPaste = true;
    // Each marker holds the next one: removing the innermost makes the one around it. Removing
    // them a pass at a time would take as many passes over the text as there are markers.
    const int depth = 50000;
    // The text is 300,008 characters long and holds 50,001 markers, of which only the innermost is
    // whole at the start. When all have collapsed, just "a" and "b" are left.
    const QString nested = QStringLiteral("a") + QStringLiteral("\x1b[20").repeated(depth) +
                           QStringLiteral("\x1b[201~") + QStringLiteral("1~").repeated(depth) + QStringLiteral("b");
    // The end marker expected here is the encoder's own. One surviving from the text would end the
    // paste early, and the program would take the rest as typed input.
    EXPECT_EQ(TerminalKeyEncoder::paste(nested, bracketed), "\x1b[200~ab\x1b[201~");
}

TEST(TerminalKeyEncoder, APasteBodyIsWhatRemovingMarkersUntilNoneIsLeftGives)
{
    // Texts over the bytes that make markers and line breaks, against the naive rules.
    const quint32 seed = QRandomGenerator::global()->generate();
    // The seed is new on each run and is printed with a failure, so the failing text can be made
    // again from it.
    QRandomGenerator random(seed);
    // The zero is there twice and so is drawn twice as often as the rest. The characters can also
    // form the start marker, which the naive rules leave in the body, and the accented letter
    // takes two bytes in UTF-8.
    const QString alphabet = QStringLiteral("\x1b[2001~\r\na\u00e9");
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // Lengths run from 0 to 39, so empty pastes come up as well.
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(int(alphabet.size()))];
        // Markers are removed and line breaks changed in both modes; bracketing only adds the two
        // markers around the same body.
        for (const bool bracketedPaste : {false, true}) {
            TerminalInputModes modes;
            modes.bracketedPaste = bracketedPaste;
            const QByteArray body = pasteBodyByRepeatedRemoval(text);
            const QByteArray expected = bracketedPaste ? "\x1b[200~" + body + "\x1b[201~" : body;
            ASSERT_EQ(hexOf(TerminalKeyEncoder::paste(text, modes)), hexOf(expected))
                << "seed " << seed << ", text " << text.toUtf8().toHex(' ').toStdString();
        }
    }
}
