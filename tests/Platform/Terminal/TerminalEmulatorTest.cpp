#include "Platform/Terminal/TerminalEmulator.h"
#include "support/TestSeed.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace zenquil;
using namespace std::string_view_literals;

namespace {

// An emulator whose output to the program is collected.
struct Terminal {
    explicit Terminal(int rows = 5, int columns = 20, qsizetype scrollback = 100)
        : emulator(rows, columns, scrollback)
    {
        emulator.onOutput = [this](QByteArrayView bytes) { sent.append(bytes); };
    }
    void write(const QByteArray& bytes) { emulator.write(bytes); }
    // From a buffer of just their size, so ASan sees a read past their end.
    void writeExact(QByteArrayView bytes)
    {
        const std::vector<char> copy(bytes.begin(), bytes.end());
        emulator.write(QByteArrayView(copy.data(), qsizetype(copy.size())));
    }
    QByteArray take() { return std::exchange(sent, {}); }

    TerminalEmulator emulator;
    QByteArray sent;
};

// "line 1\r\n" ... "line n\r\n".
QByteArray numberedLines(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += "line " + QByteArray::number(i) + "\r\n";
    return out;
}

// Bytes with NULs among them.
QByteArray rawBytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

TEST(TerminalKeyboardFlags, FollowTheProgressiveProtocolSequences)
{
    struct Case {
        const char* name;
        QByteArray input;
        unsigned flags;
    };
    const std::vector<Case> cases{
        {"nothing asked", "", 0},
        {"push", "\x1b[>1u", 1},
        {"push without a value pushes zero", "\x1b[>3u\x1b[>u", 0},
        {"push masks unknown bits", "\x1b[>255u", 31},
        {"pop returns to the entry below", "\x1b[>1u\x1b[>3u\x1b[<u", 1},
        {"pop of several", "\x1b[>1u\x1b[>3u\x1b[>7u\x1b[<2u", 1},
        {"pop past the bottom clears", "\x1b[>1u\x1b[<5u", 0},
        {"set replaces", "\x1b[>5u\x1b[=2u", 2},
        {"set mode 1 replaces", "\x1b[>5u\x1b[=2;1u", 2},
        {"set mode 2 adds bits", "\x1b[>5u\x1b[=2;2u", 7},
        {"set mode 3 removes bits", "\x1b[>7u\x1b[=2;3u", 5},
        {"set with an unknown mode does nothing", "\x1b[>5u\x1b[=2;9u", 5},
        {"set on an empty stack", "\x1b[=4u", 4},
        {"set touches the top entry only", "\x1b[>1u\x1b[>2u\x1b[=8u\x1b[<u", 1},
        {"a plain CSI u is not ours", "\x1b[>1u\x1b[u", 1},
        {"sub-parameters are not ours", "\x1b[>1u\x1b[<1:2u", 1},
        {"RIS resets", "\x1b[>1u\x1b" "c", 0},
        {"switching to the alternate screen resets", "\x1b[>1u\x1b[?1049h", 0},
        {"flags set on the alternate screen end with it", "\x1b[?1049h\x1b[>1u\x1b[?1049l", 0},
        {"flags pushed after the switch stay", "\x1b[?1049h\x1b[>1u", 1},
        {"the stack is bounded and keeps the newest",
         QByteArray("\x1b[>1u").repeated(20) + "\x1b[>2u" + QByteArray("\x1b[<u").repeated(16), 1},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.write(c.input);
        EXPECT_EQ(t.emulator.keyboardFlags(), c.flags) << c.name;
        EXPECT_TRUE(t.sent.isEmpty()) << c.name;
    }
}

TEST(TerminalKeyboardFlags, AnswerTheQueryWithTheCurrentFlags)
{
    Terminal t;
    t.write("\x1b[?u");
    EXPECT_EQ(t.take(), "\x1b[?0u");
    t.write("\x1b[>1u\x1b[=4;2u\x1b[?u");
    EXPECT_EQ(t.take(), "\x1b[?5u");
    t.write("\x1b[<u\x1b[?u");
    EXPECT_EQ(t.take(), "\x1b[?0u");
}

TEST(TerminalKeyboardFlags, SequencesSplitAcrossWritesStillCount)
{
    const QByteArray input = "\x1b[>1u\x1b[>3u\x1b[<1u\x1b[=4;2u\x1b[?u";
    for (qsizetype cut = 1; cut < input.size(); ++cut) {
        Terminal t;
        t.write(input.first(cut));
        t.write(input.sliced(cut));
        EXPECT_EQ(t.emulator.keyboardFlags(), 5u) << "cut at " << cut;
        EXPECT_EQ(t.take(), "\x1b[?5u") << "cut at " << cut;
    }
}

TEST(TerminalScreen, ShowsTextWithAttributesAndColours)
{
    Terminal t(3, 10);
    t.write("\x1b[1;4;31mA\x1b[0;7;48;2;1;2;3mB\x1b[0m\xe4\xb8\xad" "e\xcc\x81");
    const TerminalLine line = t.emulator.line(0);
    EXPECT_EQ(line.text(), QString::fromUtf8("AB\xe4\xb8\xad" "e\xcc\x81"));

    const TerminalCell a = t.emulator.cell(0, 0);
    EXPECT_EQ(a.codepoint, U'A');
    EXPECT_TRUE(a.bold);
    EXPECT_EQ(a.underline, TerminalCell::Underline::Single);
    EXPECT_EQ(a.foreground, TerminalColor::base(1)) << "a base colour stays an index for the renderer";
    EXPECT_TRUE(a.background.isDefault());

    const TerminalCell b = t.emulator.cell(0, 1);
    EXPECT_TRUE(b.reverse);
    EXPECT_FALSE(b.bold);
    EXPECT_EQ(b.background, TerminalColor::rgb(1, 2, 3));
    EXPECT_TRUE(b.foreground.isDefault());

    EXPECT_EQ(t.emulator.cell(0, 2).width, 2) << "wide character";
    EXPECT_EQ(t.emulator.cell(0, 3).width, 0) << "its right half";
    EXPECT_EQ(line.cellText(4), QString::fromUtf8("e\xcc\x81")) << "combining mark kept with its base";
    EXPECT_EQ(t.emulator.cursor().column, 5);
}

TEST(TerminalScreen, BaseColoursStayIndicesAndTheCubeAndTruecolourArriveAsRgb)
{
    Terminal t(2, 10);
    t.write("\x1b[34mA\x1b[94mB\x1b[44mC\x1b[0;38;5;4mD\x1b[38;5;21mE\x1b[38;2;0;0;238mF");
    EXPECT_EQ(t.emulator.cell(0, 0).foreground, TerminalColor::base(4));
    EXPECT_EQ(t.emulator.cell(0, 1).foreground, TerminalColor::base(12));
    EXPECT_EQ(t.emulator.cell(0, 2).background, TerminalColor::base(4));
    EXPECT_EQ(t.emulator.cell(0, 3).foreground, TerminalColor::base(4)) << "256-colour index below 16";
    EXPECT_EQ(t.emulator.cell(0, 4).foreground.kind, TerminalColor::Kind::Rgb) << "the cube";
    EXPECT_EQ(t.emulator.cell(0, 5).foreground, TerminalColor::rgb(0, 0, 238));
}

TEST(TerminalColourQueries, AreAnsweredWithThePaletteInTheQuerysOwnForm)
{
    Terminal cube(2, 10);
    cube.write("\x1b[38;5;196mX");
    const TerminalColor c196 = cube.emulator.cell(0, 0).foreground;
    auto spec = [](int r, int g, int b) {
        return QByteArray("rgb:") + QByteArray::number(r * 257, 16).rightJustified(4, '0') + '/' +
               QByteArray::number(g * 257, 16).rightJustified(4, '0') + '/' +
               QByteArray::number(b * 257, 16).rightJustified(4, '0');
    };
    TerminalPalette palette = TerminalPalette::dark();
    palette.background = TerminalColor::rgb(0x12, 0x34, 0x56);
    const TerminalColor fg = palette.foreground;
    const TerminalColor blue = palette.base[4];
    const QByteArray bg = spec(0x12, 0x34, 0x56);
    const QByteArray fore = spec(fg.red, fg.green, fg.blue);

    struct Case {
        const char* name;
        std::vector<QByteArray> writes;
        QByteArray expected;
    };
    const std::vector<Case> cases{
        {"background, BEL", {"\x1b]11;?\x07"}, "\x1b]11;" + bg + "\x07"},
        {"foreground, ST", {"\x1b]10;?\x1b\\"}, "\x1b]10;" + fore + "\x1b\\"},
        {"a second ? asks for the next colour", {"\x1b]10;?;?\x07"},
         "\x1b]10;" + fore + "\x07\x1b]11;" + bg + "\x07"},
        {"palette entries", {"\x1b]4;4;?;196;?\x1b\\"},
         "\x1b]4;4;" + spec(blue.red, blue.green, blue.blue) + "\x1b\\\x1b]4;196;" +
             spec(c196.red, c196.green, c196.blue) + "\x1b\\"},
        {"split across reads", {"\x1b]1", "1;", "?", "\x07"}, "\x1b]11;" + bg + "\x07"},
        {"split inside the ST", {"\x1b]11;?\x1b", "\\"}, "\x1b]11;" + bg + "\x1b\\"},
        {"two queries, two forms, one read", {"\x1b]11;?\x07text\x1b]10;?\x1b\\"},
         "\x1b]11;" + bg + "\x07\x1b]10;" + fore + "\x1b\\"},
        {"setting a colour is not answered", {"\x1b]11;#000000\x07\x1b]4;1;rgb:00/00/00\x07"}, ""},
        {"an index out of range is not answered", {"\x1b]4;256;?\x07\x1b]4;x;?\x07"}, ""},
        {"a title is not answered", {"\x1b]2;?\x07"}, ""},
    };
    for (const Case& c : cases) {
        Terminal t(2, 10);
        t.emulator.setPalette(palette);
        for (const QByteArray& bytes : c.writes)
            t.write(bytes);
        EXPECT_EQ(t.take(), c.expected) << c.name;
    }
}

TEST(TerminalScreen, CachesTheProgramsProperties)
{
    Terminal t;
    int titles = 0;
    t.emulator.onTitleChanged = [&] { ++titles; };
    t.write("\x1b]2;first\x07\x1b]2;first\x07\x1b]2;se");
    t.write("cond\x1b\\");
    EXPECT_EQ(t.emulator.title(), "second") << "a title cut in two arrives whole";
    EXPECT_EQ(titles, 2) << "an unchanged title is no change";

    EXPECT_FALSE(t.emulator.isAltScreen());
    t.write("\x1b[?1049h\x1b[?1002h\x1b[?25l");
    EXPECT_TRUE(t.emulator.isAltScreen());
    EXPECT_EQ(t.emulator.mouseMode(), TerminalEmulator::MouseMode::Drag);
    EXPECT_FALSE(t.emulator.cursor().visible);
    t.write("\x1b[?1049l\x1b[?1002l");
    EXPECT_FALSE(t.emulator.isAltScreen());
    EXPECT_EQ(t.emulator.mouseMode(), TerminalEmulator::MouseMode::None);
}

TEST(TerminalScreen, AStringCutBetweenTheEscapeAndTheBackslashOfItsTerminatorEndsThere)
{
    // A string past the parser's bound, cut right after the ESC of its terminator, ends
    // there and takes nothing after it.
    const QByteArray longBody(TerminalParser::kMaxStringBytes + 100, 'A');
    const struct {
        const char* name;
        std::vector<QByteArray> pieces; // the last one followed by the ESC
    } cases[] = {
        {"a title held whole", {"\x1b]2;title"}},
        {"a long clipboard string", {"\x1b]52;c;" + longBody}},
        {"a long notification", {"\x1b]777;notify;" + longBody}},
        {"a long title", {"\x1b]2;" + longBody}},
        {"a long title, a control in its last read", {"\x1b]2;" + longBody, "xy\x01z"}},
        {"a long title, its ESC read alone", {"\x1b]2;" + longBody, "xy\x01z", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        for (size_t i = 0; i < c.pieces.size(); ++i)
            t.writeExact(i + 1 < c.pieces.size() ? c.pieces[i] : c.pieces[i] + "\x1b");
        t.writeExact("\\after");
        EXPECT_EQ(t.emulator.line(0).text(), "after");
    }
}

TEST(TerminalScreen, AControlAfterAStringsEscapeReadsNothingPastTheInput)
{
    // A control between a string's ESC and its backslash runs, and the string ends there.
    const struct {
        const char* name;
        QByteArray stream;
        QString title;
        QString text;
        QByteArray answerStart;
    } cases[] = {
        {"a title, NUL", rawBytes("\x1b]2;ab\x1b\0\\after"sv), "ab", "after", ""},
        {"a title, DEL", "\x1b]2;ab\x1b\x7f\\after", "ab", "after", ""},
        {"a title, NULs and DEL", rawBytes("\x1b]2;ab\x1b\0\x7f\0\\after"sv), "ab", "after", ""},
        {"a title, BEL", "\x1b]2;ab\x1b\x07\\after", "ab", "after", ""},
        {"a title, a carriage return, which runs", "before\x1b]2;ab\x1b\r\\after", "ab", "aftere", ""},
        // An ESC ends the string, as in xterm, whatever follows it.
        {"a title, NUL, then no backslash", rawBytes("\x1b]2;ab\x1b\0[1mafter"sv), "ab", "after", ""},
        {"a capability query, NUL", rawBytes("\x1bP+q544e\x1b\0\\after"sv), "", "after", ""},
        {"a status query, NUL", rawBytes("\x1bP$qm\x1b\0\\after"sv), "", "after", "\x1bP1$r"},
    };
    for (const auto& c : cases) {
        for (qsizetype cut = 0; cut <= c.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            Terminal t;
            t.writeExact(c.stream.first(cut));
            t.writeExact(c.stream.sliced(cut));
            EXPECT_EQ(t.emulator.title(), c.title);
            EXPECT_EQ(t.emulator.line(0).text(), c.text);
            EXPECT_TRUE(c.answerStart.isEmpty() ? t.sent.isEmpty() : t.sent.startsWith(c.answerStart))
                << t.sent.toStdString();
        }
    }
}

TEST(TerminalScreen, AStringLeftOpenAtTheEndOfTheOutputTakesNothingAfterIt)
{
    // What comes after the end of the output starts afresh.
    const QByteArray longBody(TerminalParser::kMaxStringBytes + 100, 'A');
    const struct {
        const char* name;
        QByteArray before;
        QString title;
    } cases[] = {
        // The ESC ends the string; the backslash after the end is text.
        {"a title with a control, its ESC last", "\x1b]2;a\x01" "b\x1b", "ab"},
        {"a title past the bound, its ESC last", "\x1b]2;" + longBody + "\x01" "b\x1b", ""},
        {"an open title", "\x1b]2;ab", ""},
        {"a lone ESC", "\x1b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        t.writeExact(c.before);
        t.emulator.flushHeldInput();
        EXPECT_EQ(t.emulator.heldInputBytes(), 0);
        t.writeExact("\\after");
        EXPECT_EQ(t.emulator.line(0).text(), "\\after");
        EXPECT_EQ(t.emulator.title(), c.title);
    }
}

TEST(TerminalScreen, ARepeatRepeatsTheLastCharacterOnlyWhenItHasAWidth)
{
    // REP repeats the last graphic character, never one of no width.
    const struct {
        const char* name;
        std::vector<QByteArray> writes;
        const char* line;
    } cases[] = {
        {"a letter", {"a\x1b[3b."}, "aaaa."},
        {"the last of a plain run", {"abcdefgh\x1b[b."}, "abcdefghh."},
        {"a box-drawing character", {"\xe2\x94\x80\x1b[3b."}, "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80."},
        {"a letter, the sequence cut before its final byte", {"a\x1b[2", "b."}, "aaa."},
        {"nothing printed yet", {"\x1b[5b."}, "."},
        {"nothing printed yet, the sequence cut before its final byte", {"\x1b[5", "b."}, "."},
        // A byte that is no part of an escape sequence ends it: what follows is text.
        {"nothing printed yet, an eight-bit byte after the ESC", {"\x1b\x86[5b."}, "[5b."},
        // ESC / [ is an escape sequence of its own: what follows is text.
        {"nothing printed yet, an intermediate before the [", {"\x1b/[5b."}, "5b."},
        {"a lone combining mark", {"\xcc\x81\x1b[2b."}, "."},
        {"a zero-width space", {"\xe2\x80\x8b\x1b[2b."}, "."},
        {"a zero-width space, then the alignment test", {"\xe2\x80\x8b\x1b#8\x1b[2b."}, ".EEEEEEEEEEEEEEEEEEE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(3, 20);
        for (const QByteArray& bytes : c.writes)
            t.write(bytes);
        EXPECT_EQ(t.emulator.line(0).text(), QString::fromUtf8(c.line));
    }
}

TEST(TerminalScreen, ASequencePastTheParametersBoundIsDropped)
{
    const auto repeated = [](const char* part, int times) { return QByteArray(part).repeated(times); };
    constexpr int kFields = TerminalControlParameters::kMaxFields;
    const struct {
        const char* name;
        std::vector<QByteArray> writes;
        int row;
        int column;
        bool bold;
        TerminalColor foreground;
    } cases[] = {
        {"as many fields as fit", {"\x1b[" + repeated("0;", kFields - 1) + "1mx"}, 0, 0, true, {}},
        {"one more drops the whole sequence", {"\x1b[1m\x1b[" + repeated("0;", kFields) + "31mx"}, 0, 0, true, {}},
        {"many empty ones", {"\x1b[" + repeated(";", 40) + "1mx"}, 0, 0, false, {}},
        {"sub-parameters past the bound", {"\x1b[4" + repeated(":3", 40) + "m\x1b[1;31mx"}, 0, 0, true,
         TerminalColor::base(1)},
        {"one more, cut over writes", {"\x1b[" + repeated("0;", 20), repeated("0;", kFields - 20) + "1mx"}, 0, 0, false,
         {}},
        {"a cursor position with fields to spare", {"\x1b[2;3" + repeated(";1", 20) + "Hx"}, 1, 2, false, {}},
        {"a cursor position past the bound", {"\x1b[2;3" + repeated(";1", kFields) + "Hx"}, 0, 0, false, {}},
        {"leaders after the first byte", {"\x1b[??" + repeated("0;", 16) + "1mx"}, 0, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(3, 20);
        for (const QByteArray& bytes : c.writes)
            t.write(bytes);
        const TerminalCell cell = t.emulator.cell(c.row, c.column);
        EXPECT_EQ(cell.codepoint, U'x');
        EXPECT_EQ(cell.bold, c.bold);
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(t.emulator.heldInputBytes(), 0);
    }
}

TEST(TerminalScreen, ResizeBelowTwoColumnsIsIgnored)
{
    struct Case {
        int rows;
        int columns;
        bool applied;
    };
    const std::vector<Case> cases{
        {5, 1, false}, {5, 0, false}, {5, -3, false}, {0, 20, false}, {5, 20, false} /* unchanged */,
        {5, 2, true},  {1, 40, true},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.write("hello");
        EXPECT_EQ(t.emulator.resize(c.rows, c.columns), c.applied) << c.rows << "x" << c.columns;
        EXPECT_EQ(t.emulator.columns(), c.applied ? c.columns : 20) << c.rows << "x" << c.columns;
        EXPECT_EQ(t.emulator.rows(), c.applied ? c.rows : 5) << c.rows << "x" << c.columns;
    }
}

TEST(TerminalScrollback, KeepsTheNewestLinesUpToItsCapacity)
{
    Terminal t(5, 20, 100);
    t.write(numberedLines(1, 150));
    // 150 lines and an empty cursor line on a 5-row screen: 146 scrolled off, the oldest
    // 46 of them dropped.
    ASSERT_EQ(t.emulator.scrollbackSize(), 100);
    EXPECT_EQ(t.emulator.line(-1).text(), "line 146");
    EXPECT_EQ(t.emulator.line(-100).text(), "line 47");
    EXPECT_EQ(t.emulator.line(0).text(), "line 147");
    EXPECT_TRUE(t.emulator.line(-101).cells.empty()) << "past the oldest line";
    EXPECT_LE(t.emulator.line(-1).size(), 8) << "trailing blanks are not stored";

    t.emulator.setScrollbackCapacity(10);
    ASSERT_EQ(t.emulator.scrollbackSize(), 10) << "shrinking drops lines at once";
    EXPECT_EQ(t.emulator.line(-10).text(), "line 137") << "the oldest go first";
    EXPECT_EQ(t.emulator.line(-1).text(), "line 146");

    t.emulator.setScrollbackCapacity(1000);
    t.write(numberedLines(151, 160));
    EXPECT_EQ(t.emulator.scrollbackSize(), 20) << "growing keeps what is there and takes more";
}

TEST(TerminalScrollback, LinesComeBackWhenTheScreenGrowsAndTheAlternateScreenKeepsNone)
{
    Terminal t(5, 20, 100);
    t.write("\x1b[31mred\x1b[0m\r\n" + numberedLines(2, 8));
    ASSERT_EQ(t.emulator.scrollbackSize(), 4);
    const TerminalLine pushed = t.emulator.line(-4);

    ASSERT_TRUE(t.emulator.resize(8, 20));
    EXPECT_EQ(t.emulator.scrollbackSize(), 1);
    EXPECT_EQ(t.emulator.line(0).text(), "line 2");
    ASSERT_TRUE(t.emulator.resize(10, 20));
    EXPECT_EQ(t.emulator.scrollbackSize(), 0);
    EXPECT_EQ(t.emulator.line(0).text(), "red");
    EXPECT_EQ(t.emulator.cell(0, 0), pushed.cell(0)) << "attributes survive the round trip";

    t.write("\x1b[?1049h" + numberedLines(1, 30));
    EXPECT_EQ(t.emulator.scrollbackSize(), 0);
}

TEST(TerminalInput, KeysAndPastesReachTheProgramAsItAskedForThem)
{
    Terminal t;
    t.emulator.sendCharacter(U'\u00e9');
    t.emulator.sendCharacter(U'c', TerminalModifier::Ctrl);
    t.emulator.sendKey(TerminalKey::Enter);
    t.emulator.sendKey(TerminalKey::Up);
    EXPECT_EQ(t.take(), "\xc3\xa9\x03\r\x1b[A");
    t.write("\x1b[?1h");
    t.emulator.sendKey(TerminalKey::Up);
    EXPECT_EQ(t.take(), "\x1bOA") << "application cursor keys";

    t.emulator.paste(u"a\nb\r\nc");
    EXPECT_EQ(t.take(), "a\rb\rc") << "no brackets unless asked";
    t.write("\x1b[?2004h");
    t.emulator.paste(u"x\x1b[201~y\x1b[20\x1b[201~1~z");
    EXPECT_EQ(t.take(), "\x1b[200~xyz\x1b[201~") << "the text cannot close the bracket itself";
}

TEST(TerminalInput, WheelStepsAreReportedOnlyToFullScreenProgramsThatAsked)
{
    struct Case {
        const char* name;
        QByteArray modes;
        bool reported;
    };
    const std::vector<Case> cases{
        {"main screen, no mouse", "", false},
        {"main screen with mouse", "\x1b[?1000h", false},
        {"alternate screen, no mouse", "\x1b[?1049h", false},
        {"alternate screen with mouse", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", true},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.write(c.modes);
        t.take();
        EXPECT_EQ(t.emulator.sendWheel(2, 3, true), c.reported) << c.name;
        if (c.reported) {
            EXPECT_EQ(t.take(), "\x1b[<64;4;3M") << "button 4 at column 4, row 3 (one-based)";
            EXPECT_TRUE(t.emulator.sendWheel(99, -5, false, TerminalModifier::Shift));
            EXPECT_EQ(t.take(), "\x1b[<69;1;5M") << "button 5 with Shift, clamped to the screen";
        } else {
            EXPECT_TRUE(t.take().isEmpty()) << c.name;
        }
    }
}

TEST(TerminalScreen, FaintAndUnderlineStylesFollowTheRenditions)
{
    using U = TerminalCell::Underline;
    struct Case {
        const char* name;
        QByteArray input; // then "X", whose cell is checked
        bool dim;
        U underline;
        bool bold = false;
    };
    const std::vector<Case> cases{
        {"faint", "\x1b[2m", true, U::None},
        {"faint with bold", "\x1b[1;2m", true, U::None, true},
        {"normal intensity ends faint", "\x1b[2m\x1b[22m", false, U::None},
        {"a reset ends faint", "\x1b[2m\x1b[m", false, U::None},
        {"a reset by 0 ends faint", "\x1b[2;4m\x1b[0m", false, U::None},
        {"faint after normal intensity in one sequence", "\x1b[22;2m", true, U::None},
        {"a 2 inside a truecolour is no faint", "\x1b[38;2;2;2;2m", false, U::None},
        {"a 2 inside a 256-colour is no faint", "\x1b[48;5;2m", false, U::None},
        {"a 2 after a colour is faint", "\x1b[38;5;200;2m", true, U::None},
        {"a colon colour is skipped whole", "\x1b[38:2::2:2:2m", false, U::None},
        {"faint survives other attributes", "\x1b[2m\x1b[1m\x1b[3m", true, U::None, true},
        {"single", "\x1b[4m", false, U::Single},
        {"double", "\x1b[4:2m", false, U::Double},
        {"curly", "\x1b[4:3m", false, U::Curly},
        {"dotted", "\x1b[4:4m", false, U::Dotted},
        {"dashed", "\x1b[4:5m", false, U::Dashed},
        {"dotted, then no underline", "\x1b[4:4m\x1b[24m", false, U::None},
        {"dashed, then 4:0", "\x1b[4:5m\x1b[4:0m", false, U::None},
        {"dashed, then a plain underline", "\x1b[4:5m\x1b[4m", false, U::Single},
        {"dotted stays through other attributes", "\x1b[4:4m\x1b[1;31m", false, U::Dotted, true},
        {"dotted ends with a reset", "\x1b[4:4m\x1b[m", false, U::None},
        {"an unknown style is a plain underline", "\x1b[4:9m", false, U::Single},
        {"dotted with faint in one sequence", "\x1b[2;4:4m", true, U::Dotted},
    };
    for (const Case& c : cases) {
        Terminal t(2, 10);
        t.write(c.input + "X");
        const TerminalCell x = t.emulator.cell(0, 0);
        EXPECT_EQ(x.codepoint, U'X') << c.name;
        EXPECT_EQ(x.dim, c.dim) << c.name;
        EXPECT_EQ(x.underline, c.underline) << c.name;
        EXPECT_EQ(x.bold, c.bold) << c.name;
    }
    // A sequence cut by a read still counts.
    const QByteArray input = "\x1b[2;4:5mX";
    for (qsizetype cut = 1; cut < input.size(); ++cut) {
        Terminal t(2, 10);
        t.write(input.first(cut));
        t.write(input.sliced(cut));
        EXPECT_TRUE(t.emulator.cell(0, 0).dim) << "cut at " << cut;
        EXPECT_EQ(t.emulator.cell(0, 0).underline, U::Dashed) << "cut at " << cut;
    }
}

TEST(TerminalScrollback, FaintAndUnderlineStylesSurviveTheScrollback)
{
    Terminal t(2, 30, 100);
    t.write("\x1b[2mfaint\x1b[m \x1b[4:4mdotted\x1b[4:5mdashed\x1b[4:3mcurly\x1b[m\r\n\r\n\r\n");
    ASSERT_EQ(t.emulator.scrollbackSize(), 2);
    const TerminalLine stored = t.emulator.line(-2);
    EXPECT_TRUE(stored.cell(0).dim);
    EXPECT_FALSE(stored.cell(5).dim);
    EXPECT_EQ(stored.cell(6).underline, TerminalCell::Underline::Dotted);
    EXPECT_EQ(stored.cell(12).underline, TerminalCell::Underline::Dashed);
    EXPECT_EQ(stored.cell(18).underline, TerminalCell::Underline::Curly);
    ASSERT_TRUE(t.emulator.resize(4, 30));
    EXPECT_EQ(t.emulator.line(0).text(), "faint dotteddashedcurly");
    EXPECT_TRUE(t.emulator.cell(0, 0).dim) << "back on the screen";
    EXPECT_EQ(t.emulator.cell(0, 12).underline, TerminalCell::Underline::Dashed);
}

TEST(TerminalScrollback, EraseScrollbackEmptiesItForGoodAndLeavesTheScreen)
{
    struct Case {
        const char* name;
        QByteArray sequence;
        bool erases;
        QString firstRow; // after the sequence
    };
    const std::vector<Case> cases{
        {"CSI 3 J", "\x1b[3J", true, "line 27"},
        {"what clear sends", "\x1b[H\x1b[2J\x1b[3J", true, ""},
        {"CSI 2 J keeps the scrollback", "\x1b[2J", false, ""},
    };
    for (const Case& c : cases) {
        Terminal t(5, 20, 100);
        t.write(numberedLines(1, 30));
        ASSERT_EQ(t.emulator.scrollbackSize(), 26) << c.name;
        t.emulator.takeChanged();
        t.write(c.sequence);
        EXPECT_TRUE(t.emulator.takeChanged() || !c.erases) << c.name;
        EXPECT_EQ(t.emulator.scrollbackSize(), c.erases ? 0 : 26) << c.name;
        EXPECT_EQ(t.emulator.line(0).text(), c.firstRow) << c.name;
        ASSERT_TRUE(t.emulator.resize(10, 20)) << c.name;
        if (c.erases) {
            EXPECT_EQ(t.emulator.scrollbackSize(), 0) << c.name;
            EXPECT_EQ(t.emulator.line(0).text(), c.firstRow) << c.name << ": a cleared line came back";
        } else {
            EXPECT_LT(t.emulator.scrollbackSize(), 26) << c.name << ": lines come back as before";
        }
        t.write(numberedLines(31, 40));
        EXPECT_GT(t.emulator.scrollbackSize(), 0) << c.name << ": new lines are kept again";
    }
}

TEST(TerminalCombiningMarks, ARunOfMarksKeepsTheCoreBoundedAndTheFirstMarksOfItsCell)
{
    // A program printing marks without end must not grow the core: a cell keeps its first
    // marks.
    const QByteArray acute = "\xcc\x81";
    const auto marksAt = [](const TerminalLine& line, int column) {
        for (const auto& [at, marks] : line.combining) {
            if (at == column)
                return marks;
        }
        return std::u32string();
    };
    struct Case {
        const char* name;
        QByteArray before; // the character the marks follow, or none
        QByteArray step;   // one mark of the run, with what comes before it
        char32_t base;     // the codepoint the cell at row 0, column shows
        int column;
        std::optional<std::u32string> marks; // what that cell keeps; unset: not fixed
        int nextRow;                         // where a character after the run goes
        int nextColumn;
    };
    const std::u32string fiveAcute(5, U'\u0301');
    const std::vector<Case> cases{
        {"acute accents on a letter", "a", acute, U'a', 0, fiveAcute, 0, 1},
        {"enclosing circles", "a", "\xe2\x83\x9d", U'a', 0, std::u32string(5, U'\u20dd'), 0, 1},
        {"joiners after an emoji", "\xf0\x9f\x91\xa8", "\xe2\x80\x8d", U'\U0001f468', 0, std::u32string(5, U'\u200d'),
         0, 2},
        {"variation selectors from the supplement", "a", "\xf3\xa0\x84\x80", U'a', 0,
         std::u32string(5, U'\U000e0100'), 0, 1},
        {"Hangul vowels", "a", "\xe1\x85\xa0", U'a', 0, std::u32string(5, U'\u1160'), 0, 1},
        {"zero-width spaces", "a", "\xe2\x80\x8b", U'a', 0, std::u32string(5, U'\u200b'), 0, 1},
        {"after a wide character", "\xe4\xb8\xad", acute, U'\u4e2d', 0, fiveAcute, 0, 2},
        {"a colour change before each", "a", "\x1b[31m" + acute, U'a', 0, fiveAcute, 0, 1},
        {"a bell before each", "a", "\x07" + acute, U'a', 0, fiveAcute, 0, 1},
        // The first mark stands in the cursor's cell and the next ones join it.
        {"nothing before them", "", acute, U'\u0301', 0, fiveAcute, 0, 0},
        {"at the right margin, the wrap pending", "\x1b[1;20Hx", acute, U'x', 19, std::nullopt, 1, 0},
    };
    const auto check = [&](Terminal& t, const Case& c) {
        EXPECT_EQ(t.emulator.heldInputBytes(), 0);
        const TerminalLine line = t.emulator.line(0);
        EXPECT_EQ(line.cell(c.column).codepoint, c.base);
        if (c.marks)
            EXPECT_EQ(marksAt(line, c.column), *c.marks);
        else
            EXPECT_LE(marksAt(line, c.column).size(), 5u);
        t.write("z");
        EXPECT_EQ(t.emulator.cell(c.nextRow, c.nextColumn).codepoint, U'z');
        EXPECT_TRUE(marksAt(t.emulator.line(c.nextRow), c.nextColumn).empty()) << "the next character has none";
    };
    for (const Case& c : cases) {
        // A long run in reads of many sizes, which cut the marks at every byte of theirs.
        for (const qsizetype readSize : {qsizetype(1), qsizetype(7), qsizetype(4093), qsizetype(65536)}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
            Terminal t(5, 20);
            const qsizetype fresh = t.emulator.heldBytes();
            const QByteArray run = c.before + c.step.repeated(readSize == 1 ? 2000 : 20000);
            for (qsizetype at = 0; at < run.size(); at += readSize)
                t.write(run.mid(at, readSize));
            EXPECT_LE(t.emulator.heldBytes(), fresh + 128) << "the core kept the marks";
            check(t, c);
        }
        // A short one cut in two at every byte.
        const QByteArray run = c.before + c.step.repeated(8);
        for (qsizetype cut = 0; cut <= run.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            Terminal t(5, 20);
            t.write(run.first(cut));
            t.write(run.sliced(cut));
            check(t, c);
        }
    }
}

namespace {

// The cells of a row as text, every column, blanks as '.'; a wide character's right half as '>'.
std::string rowCells(const TerminalEmulator& t, int row)
{
    std::string out;
    for (int column = 0; column < t.columns(); ++column) {
        const TerminalCell c = t.cell(row, column);
        if (c.width == 0)
            out += '>';
        else if (c.codepoint == 0)
            out += '.';
        else
            out += QString::fromUcs4(&c.codepoint, 1).toStdString();
    }
    return out;
}

} // namespace

TEST(TerminalScreen, ShowsWhatXtermShows)
{
    struct Case {
        const char* name;
        int columns;
        QByteArray input;
        std::vector<std::string> rows; // from the top
    };
    const std::vector<Case> cases{
        {"an APC string is no text", 10, "ab\x1b_Gi=31;AAAA\x1b\\cd", {"abcd......"}},
        {"a graphics probe of an agent", 40, "No, exit\x1b[1;1H\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\",
         {"No, exit................................"}},
        {"PM and SOS strings are no text", 10, "a\x1b^pm text\x1b\\b\x1bXsos\x1b\\c", {"abc......."}},
        {"DECSC saves the character sets", 6, "\x1b(0qq\x1b" "7\x1b(BA\x1b" "8qq", {"────.."}},
        {"DECCOLM clears the screen and homes the cursor", 6, "abc\r\ndef\x1b[?3hX", {"X.....", "......"}},
        {"resetting DECCOLM clears as well", 6, "abc\x1b[?3lY", {"Y.....", "......"}},
        {"a wide character that does not fit goes to the next line", 6, "12345\xe4\xb8\xad",
         {"12345.", "中>...."}},
        {"REP of a wide character at the margin wraps it whole", 6, "1234\xe4\xb8\xad\x1b[2b",
         {"1234中>", "中>中>.."}},
        // The character just before REP must be a graphic one, as tmux and xterm.js also read it.
        {"REP after a control repeats nothing", 6, "ab\r\x1b[2b", {"ab...."}},
        {"REP after REP repeats nothing, as in xterm", 6, "a\x1b[b\x1b[2b", {"aa...."}},
        {"a narrow character over the right half clears the whole wide one", 6,
         "\xe4\xb8\xad\x1b[1;2Hx", {".x...."}},
        {"a narrow character over the left half clears the whole wide one", 6, "\xe4\xb8\xad\x1b[1;1Hx",
         {"x....."}},
        // Erasing, deleting or pushing off half of a wide character takes all of it.
        {"ECH on the right half of a wide character", 6, "\xe4\xb8\xad\x1b[1;2H\x1b[X", {"......"}},
        {"EL from the right half of a wide character", 6, "x\xe4\xb8\xad\x1b[1;3H\x1b[K", {"x....."}},
        {"DCH on the right half of a wide character", 6, "\xe4\xb8\xad\xe6\x96\x87\x1b[1;2H\x1b[P", {".文>..."}},
        {"DCH of the left half of a wide character", 6, "a\xe4\xb8\xad" "b\x1b[1;2H\x1b[P", {"a.b..."}},
        {"ICH pushing a wide character past the margin", 6, "1234\xe4\xb8\xad\x1b[1;1H\x1b[@", {".1234."}},
        {"DCH pulling wide characters in from the margin", 8,
         "\x1b[1;3H\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\x1b[1;1H\x1b[3P", {".中>中>..."}},
        {"a tab at the margin keeps the wrap that is due", 6, "abcdef\tx", {"abcdef", "x....."}},
        {"a wide character over half of two wide ones", 6, "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2H\xe6\x96\x87",
         {".文>..."}},
        {"emoji of every version take two cells", 8, "\xf0\x9f\x9f\xa2\xf0\x9f\xa7\xa0\xf0\x9f\xab\xa1",
         {"🟢>🧠>🫡>.."}},
        {"U+1AB0 and U+0898 combine", 6, "a\xe1\xaa\xb0" "b\xe0\xa2\x98" "c", {"abc..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(2, c.columns);
        t.write(c.input);
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(rowCells(t.emulator, int(row)), c.rows[row]) << "row " << row;
        for (int row = 0; row < 2; ++row)
            EXPECT_NE(t.emulator.cell(row, c.columns - 1).width, 2) << "a wide character in the last column";
    }
}

TEST(TerminalScreen, CombiningMarksJoinTheCharacterBefore)
{
    Terminal t(2, 10);
    t.write("a\xe1\xaa\xb0" "b\xe0\xa2\x98\xf0\x9f\xa7\xa0\xcc\x81");
    const TerminalLine line = t.emulator.line(0);
    EXPECT_EQ(line.cellText(0), QString::fromUtf8("a\xe1\xaa\xb0"));
    EXPECT_EQ(line.cellText(1), QString::fromUtf8("b\xe0\xa2\x98"));
    EXPECT_EQ(line.cellText(2), QString::fromUtf8("\xf0\x9f\xa7\xa0\xcc\x81")) << "a wide base";
    EXPECT_EQ(t.emulator.cursor().column, 4);
}

TEST(TerminalScreen, EraseUsesTheBackgroundColourOnly)
{
    struct Case {
        const char* name;
        QByteArray pen;
        QByteArray erase;
        int row; // a cell the erase made
        int column;
    };
    const std::vector<Case> cases{
        {"reverse, EL", "\x1b[7m", "\x1b[K", 0, 5},
        {"underline, EL", "\x1b[4m", "\x1b[K", 0, 5},
        {"bold, italic, strike, ED", "\x1b[1;3;9m", "\x1b[J", 2, 9},
        {"reverse, ECH", "\x1b[7m", "\x1b[5X", 0, 3},
        {"underline, a line scrolled in", "\x1b[4m", "\x1b[S", 2, 5},
        {"reverse, a character deleted", "\x1b[7m", "\x1b[P", 0, 9},
        {"reverse, a line inserted", "\x1b[7m", "\x1b[L", 0, 5},
        {"reverse, characters inserted", "\x1b[7m", "\x1b[1;1H\x1b[2@", 0, 1},
    };
    for (const Case& c : cases) {
        for (const bool coloured : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (coloured ? ", on red" : ""));
            Terminal t(3, 10);
            t.write(c.pen + (coloured ? "\x1b[41m" : "") + "ab" + c.erase);
            TerminalCell expected;
            if (coloured)
                expected.background = TerminalColor::base(1);
            EXPECT_EQ(t.emulator.cell(c.row, c.column), expected);
        }
    }
}

TEST(TerminalScreen, TheColourCubeAndTheGreyRampAreXterms)
{
    // xterm: levels 0, 95, 135, 175, 215, 255 on each axis; greys from 8 in steps of 10.
    const struct {
        int index;
        TerminalColor rgb;
    } cases[] = {
        {16, TerminalColor::rgb(0, 0, 0)},         {208, TerminalColor::rgb(0xff, 0x87, 0x00)},
        {130, TerminalColor::rgb(0xaf, 0x5f, 0x00)}, {67, TerminalColor::rgb(0x5f, 0x87, 0xaf)},
        {238, TerminalColor::rgb(0x44, 0x44, 0x44)}, {231, TerminalColor::rgb(0xff, 0xff, 0xff)},
        {232, TerminalColor::rgb(8, 8, 8)},         {255, TerminalColor::rgb(0xee, 0xee, 0xee)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        for (const QByteArray& form : {QByteArray("\x1b[38;5;%dm"), QByteArray("\x1b[38:5:%dm")}) {
            Terminal t(2, 10);
            t.write(QByteArray(form).replace("%d", QByteArray::number(c.index)) + "x");
            EXPECT_EQ(t.emulator.cell(0, 0).foreground, c.rgb) << form.toStdString();
        }
        Terminal t(2, 10);
        t.write("\x1b]4;" + QByteArray::number(c.index) + ";?\x07");
        const QByteArray spec = QByteArray::number(c.rgb.red * 257, 16).rightJustified(4, '0') + '/' +
                                QByteArray::number(c.rgb.green * 257, 16).rightJustified(4, '0') + '/' +
                                QByteArray::number(c.rgb.blue * 257, 16).rightJustified(4, '0');
        EXPECT_EQ(t.take(), "\x1b]4;" + QByteArray::number(c.index) + ";rgb:" + spec + "\x07");
    }
}

TEST(TerminalScreen, TruecolourComesInBothForms)
{
    const struct {
        const char* name;
        QByteArray sgr;
        TerminalColor foreground;
        TerminalColor background;
    } cases[] = {
        {"semicolons", "\x1b[38;2;1;2;3;48;2;4;5;6m", TerminalColor::rgb(1, 2, 3), TerminalColor::rgb(4, 5, 6)},
        {"colons with a colour space", "\x1b[38:2::1:2:3;48:2:0:4:5:6m", TerminalColor::rgb(1, 2, 3),
         TerminalColor::rgb(4, 5, 6)},
        {"colons without one", "\x1b[38:2:1:2:3m", TerminalColor::rgb(1, 2, 3), {}},
        {"a cut semicolon form is dropped", "\x1b[38;2;1m", {}, {}},
        {"then the attributes after it", "\x1b[38:2::1:2:3;1;41m", TerminalColor::rgb(1, 2, 3), TerminalColor::base(1)},
    };
    for (const auto& c : cases) {
        Terminal t(2, 10);
        t.write(c.sgr + "x");
        EXPECT_EQ(t.emulator.cell(0, 0).foreground, c.foreground) << c.name;
        EXPECT_EQ(t.emulator.cell(0, 0).background, c.background) << c.name;
    }
}

TEST(TerminalScreen, AnswersQueriesAsBefore)
{
    const struct {
        const char* name;
        QByteArray query;
        QByteArray answer;
    } cases[] = {
        {"DA1", "\x1b[c", "\x1b[?1;2c"},
        {"DA2", "\x1b[>c", "\x1b[>0;100;0c"},
        {"DSR", "\x1b[5n", "\x1b[0n"},
        {"CPR", "\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
        {"CPR in origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"DECXCPR", "\x1b[2;5H\x1b[?6n", "\x1b[?2;5R"},
        {"CPR after a character in the last column", "\x1b[1;20Hx\x1b[6n", "\x1b[1;20R"},
        {"DECRQM, set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"DECRQM, reset", "\x1b[?25l\x1b[?25$p", "\x1b[?25;2$y"},
        {"DECRQM, unknown", "\x1b[?12345$p", "\x1b[?12345;0$y"},
        {"DECRQM, insert mode", "\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"DECRQSS, margins", "\x1b[2;4r\x1bP$qr\x1b\\", "\x1bP1$r2;4r\x1b\\"},
        {"DECRQM, DECLRMM set", "\x1b[?69h\x1b[?69$p", "\x1b[?69;1$y"},
        {"DECRQM, DECLRMM reset", "\x1b[?69h\x1b[?69l\x1b[?69$p", "\x1b[?69;2$y"},
        {"DECRQSS, left and right margins", "\x1b[?69h\x1b[3;9s\x1bP$qs\x1b\\", "\x1bP1$r3;9s\x1b\\"},
        {"DECRQSS, no left and right margins", "\x1bP$qs\x1b\\", "\x1bP1$r1;20s\x1b\\"},
        {"CPR in origin mode inside left and right margins", "\x1b[?69h\x1b[3;9s\x1b[?6h\x1b[2;3H\x1b[6n",
         "\x1b[2;3R"},
        {"DECXCPR in origin mode inside left and right margins", "\x1b[?69h\x1b[3;9s\x1b[?6h\x1b[2;3H\x1b[?6n",
         "\x1b[?2;3R"},
        {"DECRQSS, rendition", "\x1b[1;31m\x1bP$qm\x1b\\", "\x1bP1$r0;1;31m\x1b\\"},
        {"DECRQSS, unknown", "\x1bP$qz\x1b\\", "\x1bP0$r\x1b\\"},
        {"eight-bit controls", "\x1b G\x1b[c", "\x9b?1;2c"},
    };
    for (const auto& c : cases) {
        Terminal t(5, 20);
        t.write(c.query);
        EXPECT_EQ(t.take(), c.answer) << c.name;
    }
}

TEST(TerminalScreen, CursorShapeVisibilityAndModes)
{
    using Shape = TerminalEmulator::CursorShape;
    const struct {
        const char* name;
        QByteArray input;
        Shape shape;
        bool blinking;
        bool visible;
    } cases[] = {
        {"default", "", Shape::Block, true, true},
        {"steady block", "\x1b[2 q", Shape::Block, false, true},
        {"blinking underline", "\x1b[3 q", Shape::Underline, true, true},
        {"steady bar", "\x1b[6 q", Shape::BarLeft, false, true},
        {"back to the default", "\x1b[6 q\x1b[0 q", Shape::Block, true, true},
        {"hidden", "\x1b[?25l", Shape::Block, true, false},
        {"a soft reset shows it", "\x1b[?25l\x1b[!p", Shape::Block, true, true},
        {"a full reset", "\x1b[4 q\x1b[?25l\x1b" "c", Shape::Block, true, true},
    };
    for (const auto& c : cases) {
        Terminal t;
        t.write(c.input);
        const TerminalEmulator::Cursor cursor = t.emulator.cursor();
        EXPECT_EQ(cursor.shape, c.shape) << c.name;
        EXPECT_EQ(cursor.blinking, c.blinking) << c.name;
        EXPECT_EQ(cursor.visible, c.visible) << c.name;
    }
}

TEST(TerminalScreen, ScreenEditingFollowsXterm)
{
    struct Case {
        const char* name;
        int rows;
        int columns;
        QByteArray input;
        std::vector<std::string> screen;
        int cursorRow;
        int cursorColumn;
    };
    const std::vector<Case> cases{
        {"pending wrap: the cursor stays in the last column", 2, 4, "abcd", {"abcd", "...."}, 0, 3},
        {"pending wrap: the next character wraps", 2, 4, "abcde", {"abcd", "e..."}, 1, 1},
        {"pending wrap: a carriage return cancels it", 2, 4, "abcd\rx", {"xbcd", "...."}, 0, 1},
        {"no auto-wrap: the last column is overwritten", 2, 4, "\x1b[?7labcdef", {"abcf", "...."}, 0, 3},
        {"no auto-wrap, one character at a time", 2, 4, "\x1b[?7labc\xc3\xa9\xc3\xa9" "f", {"abcf", "...."}, 0, 3},
        {"insert mode", 1, 6, "abcd\x1b[1;2H\x1b[4hXY", {"aXYbcd"}, 0, 3},
        {"ICH and DCH", 1, 6, "abcdef\x1b[1;2H\x1b[2@\x1b[1;5H\x1b[P", {"a..bd."}, 0, 4},
        {"ECH", 1, 6, "abcdef\x1b[1;2H\x1b[3X", {"a...ef"}, 0, 1},
        {"EL 1 and 2", 2, 4, "abcd\r\nefgh\x1b[1;2H\x1b[1K\x1b[2;1H\x1b[2K", {"..cd", "...."}, 1, 0},
        {"a scroll region", 4, 3, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[3;1H\n\nx", {"a..", "...", "x..", "d.."}, 2, 1},
        {"origin mode homes to the region", 4, 3, "\x1b[2;3r\x1b[?6h\x1b[Hx\x1b[9;1Hy", {"...", "x..", "y..", "..."},
         2, 1},
        {"IL and DL inside the region", 4, 2, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[2;2H\x1b[L", {"a.", "..", "b.", "d."}, 1,
         0},
        {"reverse index at the top scrolls down", 3, 2, "a\r\nb\x1b[H\x1bM", {"..", "a.", "b."}, 0, 0},
        {"tab stops: set, clear, forward, back", 1, 20, "\x1b[3g\x1b[1;5H\x1bH\x1b[1;11H\x1bH\r\tA\tB\x1b[ZC",
         {"....A.....C.........", }, 0, 11},
        {"CHT and CBT", 1, 20, "\x1b[2IA\x1b[Z\x1b[ZB", {"........B.......A..."}, 0, 9},
        {"DEC line drawing with SO and SI", 1, 6, "\x1b)0q\x0eqx\x0fq", {"q─│q.."}, 0, 4},
        {"single shifts take one character", 1, 6, "\x1b*0\x1b+0\x1bNqq\x1bOxx", {"─q│x.."}, 0, 4},
        {"British pound", 1, 4, "\x1b(A#\x1b(B#", {"£#.."}, 0, 2},
        {"DECALN", 2, 3, "ab\x1b#8", {"EEE", "EEE"}, 0, 0},
        {"a double-width line keeps its left half", 1, 8, "abcdefgh\x1b#6", {"abcd...."}, 0, 3},
        {"a double-width line wraps at its middle", 2, 8, "\x1b#6abcde", {"abcd....", "e......."}, 1, 1},
        {"REP after DECALN repeats nothing", 1, 4, "\x1b#8\x1b[1;1H\x1b[2b", {"EEEE"}, 0, 0},
        {"RIS clears the screen and the modes", 2, 4, "\x1b[?7l\x1b[4hab\x1b" "cabcde", {"abcd", "e..."}, 1, 1},
        {"DECRC without DECSC homes", 2, 4, "ab\r\nc\x1b" "8x", {"xb..", "c..."}, 0, 1},
        {"SCOSC and SCORC", 2, 4, "ab\x1b[s\r\nc\x1b[ux", {"abx.", "c..."}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(c.rows, c.columns);
        t.write(c.input);
        for (size_t row = 0; row < c.screen.size(); ++row)
            EXPECT_EQ(rowCells(t.emulator, int(row)), c.screen[row]) << "row " << row;
        EXPECT_EQ(t.emulator.cursor().row, c.cursorRow);
        EXPECT_EQ(t.emulator.cursor().column, c.cursorColumn);
    }
}

TEST(TerminalLeftRightMargins, FollowXterm)
{
    struct Case {
        const char* name;
        int rows;
        QByteArray input;
        std::vector<std::string> screen; // from the top, eight columns
        int cursorRow;
        int cursorColumn;
    };
    // Margins at columns 3 to 6 of eight; the screen below is three rows of letters.
    const QByteArray margins = "\x1b[?69h\x1b[3;6s";
    const QByteArray letters = "abcdefgh\r\nijklmnop\r\nqrstuvwx";
    const std::vector<Case> cases{
        {"text wraps at the right margin to the left one", 3, margins + "\x1b[1;3Habcdef", {"..abcd..", "..ef...."}, 1,
         4},
        {"the wrap waits at the right margin", 3, margins + "\x1b[1;3Habcd", {"..abcd.."}, 0, 5},
        {"from left of the margins text still wraps at the right one", 3, margins + "\x1b[1;1Habcdefgh",
         {"abcdef..", "..gh...."}, 1, 4},
        {"past the right margin text wraps at the edge to the left margin", 3, margins + "\x1b[1;8Hxy",
         {".......x", "..y....."}, 1, 3},
        {"past the right margin on the bottom row nothing scrolls", 2, margins + "\x1b[2;8Hxy",
         {"........", "..y....x"}, 1, 3},
        {"a margin two columns wide", 3, "\x1b[?69h\x1b[3;4sabcdef", {"abcd....", "..ef...."}, 1, 3},
        {"a wide character that does not fit wraps whole to the left margin", 3, margins + "\x1b[1;6H\xe4\xb8\xad",
         {"........", "..中>...."}, 1, 4},
        {"a wide character fills a margin two columns wide", 3, "\x1b[?69h\x1b[3;4s\x1b[1;3H\xe4\xb8\xadx",
         {"..中>....", "..x....."}, 1, 3},
        {"without auto-wrap the right margin takes the rest", 3, margins + "\x1b[?7l\x1b[1;3Habcdefg",
         {"..abcg.."}, 0, 5},
        {"REP wraps at the right margin", 3, margins + "\x1b[1;5Hx\x1b[3b", {"....xx..", "..xx...."}, 1, 4},
        {"LF inside the margins scrolls only them", 3, letters + margins + "\x1b[3;4H\n",
         {"abklmngh", "ijstuvop", "qr....wx"}, 2, 3},
        {"LF beside the margins at the bottom stays", 3, letters + margins + "\x1b[3;8H\n",
         {"abcdefgh", "ijklmnop", "qrstuvwx"}, 2, 7},
        {"RI inside the margins scrolls only them", 3, letters + margins + "\x1b[1;3H\x1bM",
         {"ab....gh", "ijcdefop", "qrklmnwx"}, 0, 2},
        {"RI beside the margins at the top stays", 3, letters + margins + "\x1b[1;1H\x1bM",
         {"abcdefgh", "ijklmnop", "qrstuvwx"}, 0, 0},
        {"NEL scrolls and goes to the left margin", 3, letters + margins + "\x1b[3;5H\x1b" "E",
         {"abklmngh", "ijstuvop", "qr....wx"}, 2, 2},
        {"SU and SD scroll only inside the margins", 3, letters + margins + "\x1b[S\x1b[2T",
         {"ab....gh", "ij....op", "qrklmnwx"}, 0, 0},
        {"IL inside moves the cursor to the left margin", 3, letters + margins + "\x1b[2;5H\x1b[L",
         {"abcdefgh", "ij....op", "qrklmnwx"}, 1, 2},
        {"DL inside", 3, letters + margins + "\x1b[1;3H\x1b[M", {"abklmngh", "ijstuvop", "qr....wx"}, 0, 2},
        {"DL beside the margins does nothing", 3, letters + margins + "\x1b[2;1H\x1b[M",
         {"abcdefgh", "ijklmnop", "qrstuvwx"}, 1, 0},
        {"ICH moves cells up to the right margin", 1, "abcdefgh" + margins + "\x1b[1;4H\x1b[@", {"abc.degh"}, 0, 3},
        {"DCH pulls cells from the right margin", 1, "abcdefgh" + margins + "\x1b[1;3H\x1b[P", {"abdef.gh"}, 0, 2},
        {"ICH beside the margins does nothing", 1, "abcdefgh" + margins + "\x1b[1;8H\x1b[@", {"abcdefgh"}, 0, 7},
        {"DCH beside the margins does nothing", 1, "abcdefgh" + margins + "\x1b[1;2H\x1b[P", {"abcdefgh"}, 0, 1},
        {"insert mode pushes cells out at the right margin", 1, "abcdefgh" + margins + "\x1b[1;3H\x1b[4hXY",
         {"abXYcdgh"}, 0, 4},
        {"insert mode beside the margins overwrites", 2, "abcdefgh" + margins + "\x1b[1;8H\x1b[4hX",
         {"abcdefgX"}, 0, 7},
        {"ECH ignores the margins", 1, "abcdefgh" + margins + "\x1b[1;5H\x1b[9X", {"abcd...."}, 0, 4},
        {"CR inside goes to the left margin", 2, margins + "\x1b[1;5H\rx", {"..x....."}, 0, 3},
        {"CR left of the margins goes to column 1", 2, margins + "\x1b[1;2H\rx", {"x......."}, 0, 1},
        {"CR past the margins goes to the left margin", 2, margins + "\x1b[1;8H\rx", {"..x....."}, 0, 3},
        {"CUF stops at the right margin", 2, margins + "\x1b[1;2H\x1b[9Cx", {".....x.."}, 0, 5},
        {"CUF past the right margin stops at the edge", 2, margins + "\x1b[1;7H\x1b[9Cx", {".......x"}, 0, 7},
        {"CUB stops at the left margin", 2, margins + "\x1b[1;8H\x1b[9Dx", {"..x....."}, 0, 3},
        {"CUB and BS left of the margins stop at the edge", 2, margins + "\x1b[1;2H\x1b[9D\bx", {"x......."}, 0, 1},
        {"a tab stops at the right margin", 1, margins + "\x1b[1;3H\tx", {".....x.."}, 0, 5},
        {"a tab past the right margin comes back to it", 1, margins + "\x1b[1;8H\tx", {".....x.."}, 0, 5},
        {"CNL goes to the left margin", 3, margins + "\x1b[1;4H\x1b[Ex", {"........", "..x....."}, 1, 3},
        {"origin mode homes to the corner of the margins", 4, "\x1b[2;3r" + margins + "\x1b[?6h\x1b[Hx\x1b[9;9Hy",
         {"........", "..x.....", ".....y.."}, 2, 5},
        {"origin mode: CHA and VPA inside the margins", 3, margins + "\x1b[?6h\x1b[2Gx\x1b[9Gy\x1b[3dz",
         {"...x.y..", "........", ".....z.."}, 2, 5},
        {"origin mode: CR goes to the left margin", 2, margins + "\x1b[?6h\x1b[1;3H\rx", {"..x....."}, 0, 3},
        {"DECSLRM homes the cursor", 2, "\x1b[2;5H\x1b[?69h\x1b[2;7sx", {"x......."}, 0, 1},
        {"invalid margins are ignored", 2, "\x1b[?69h\x1b[2;2Hx\x1b[6;3sy\x1b[4;4sz\x1b[9;99sw",
         {"........", ".xyzw..."}, 1, 5},
        {"a right margin past the edge is the edge", 2, "\x1b[?69h\x1b[2;2H\x1b[3;99sabcdefgh",
         {"abcdefgh"}, 0, 7},
        {"DECSLRM without DECLRMM saves the cursor", 2, "ab\x1b[3;6s\r\nc\x1b[ux", {"abx.....", "c......."}, 0, 3},
        {"resetting DECLRMM clears the margins", 2, margins + "\x1b[?69l\x1b[1;3Habcdefgh", {"..abcdef", "gh......"},
         1, 2},
        {"DECSTR clears the margins and DECLRMM", 2, margins + "\x1b[!p\x1b[1;3Habcdefgh\x1b[3;6s",
         {"..abcdef", "gh......"}, 1, 2},
        {"RIS clears the margins", 2, margins + "\x1b" "c\x1b[1;3Habcdefgh", {"..abcdef", "gh......"}, 1, 2},
        {"DECCOLM clears the margins", 2, margins + "\x1b[?3h\x1b[1;3Habcdefgh", {"..abcdef", "gh......"}, 1, 2},
        {"DECALN clears the margins", 1, margins + "\x1b#8\x1b[1;1H\x1b[P", {"EEEEEEE."}, 0, 0},
        {"the margins hold on the alternate screen", 2, margins + "\x1b[?1049h\x1b[1;3Habcdef",
         {"..abcd..", "..ef...."}, 1, 4},
        {"DECLRMM makes lines single width and keeps them so", 2,
         "\x1b#6\x1b[?69h\x1b[1;1Habcdefgh\x1b[2;1H\x1b#6ijklmnop", {"abcdefgh", "ijklmnop"}, 1, 7},
        // A wide character cut by a margin is blanked whole, never moved in halves.
        {"a wide character across a margin when the margins scroll", 3,
         "\x1b[2;2H\xe4\xb8\xad\x1b[3;6H\xe4\xb8\xad" + margins + "\x1b[3;3H\n", {"........", "........", "........"},
         2, 2},
        {"DECRC in origin mode keeps the cursor inside the margins", 3,
         "\x1b[?69h\x1b[?6h\x1b[3;8H\x1b" "7\x1b[3;6s\x1b" "8x", {"........", "........", ".....x.."}, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(c.rows, 8);
        t.write(c.input);
        for (size_t row = 0; row < c.screen.size(); ++row)
            EXPECT_EQ(rowCells(t.emulator, int(row)), c.screen[row]) << "row " << row;
        EXPECT_EQ(t.emulator.cursor().row, c.cursorRow);
        EXPECT_EQ(t.emulator.cursor().column, c.cursorColumn);
        EXPECT_EQ(t.emulator.scrollbackSize(), 0) << "no scroll between margins feeds the scrollback";
    }
}

TEST(TerminalLeftRightMargins, ScrollbackTakesOnlyWholeLines)
{
    // With DECLRMM set and the margins at the edges, lines scroll off as ever.
    Terminal full(3, 8);
    full.write("\x1b[?69h" + numberedLines(1, 5));
    EXPECT_EQ(full.emulator.scrollbackSize(), 3);
    EXPECT_EQ(full.emulator.line(-1).text(), "line 3");
    Terminal narrow(3, 8);
    narrow.write("\x1b[1;8HX\x1b[?69h\x1b[1;7s" + numberedLines(1, 5));
    EXPECT_EQ(narrow.emulator.scrollbackSize(), 0);
    EXPECT_EQ(narrow.emulator.line(0).text(), "line 4 X") << "the column beside the margins stays";
}

TEST(TerminalLeftRightMargins, ResizeKeepsTheMarginsThatFit)
{
    const struct {
        const char* name;
        QByteArray margins;
        int columns;
        std::vector<std::string> screen; // after "abcdefghij" from the home cell
    } cases[] = {
        {"a right margin past the new edge comes to it", "\x1b[3;7s", 5, {"abcde", "..fgh"}},
        {"a right margin at the old edge follows the new one", "\x1b[3;8s", 12, {"abcdefghij..", "............"}},
        {"margins that still fit stay", "\x1b[3;4s", 6, {"abcd..", "..ef.."}},
        {"margins left of no column go", "\x1b[6;7s", 5, {"abcde", "fghij"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(4, 8);
        t.write("\x1b[?69h" + c.margins);
        ASSERT_TRUE(t.emulator.resize(4, c.columns));
        t.write("\x1b[Habcdefghij");
        for (size_t row = 0; row < c.screen.size(); ++row)
            EXPECT_EQ(rowCells(t.emulator, int(row)), c.screen[row]) << "row " << row;
    }
}

TEST(TerminalLeftRightMargins, RandomStreamsKeepTheScreenWhole)
{
    // Margin sequences, moves, edits and wide characters in any order, on screens down to
    // two columns: after every piece each cell keeps a consistent width and the cursor stays
    // on the screen, and the stream cut anywhere gives the same screen.
    static const char* const kPieces[] = {
        "\x1b[?69h", "\x1b[?69l", "\x1b[2;5s", "\x1b[3;4s", "\x1b[1;2s", "\x1b[4;99s", "\x1b[s", "\x1b[u",
        "\x1b[2;4r", "\x1b[r", "\x1b[?6h", "\x1b[?6l", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l",
        "\x1b[H", "\x1b[9;9H", "\x1b[3G", "\x1b[2d", "\x1b[5C", "\x1b[5D", "\x1b[E", "\x1b[F", "\r", "\n",
        "\b", "\t", "\x1b[Z", "\x1b" "D", "\x1b" "E", "\x1bM", "\x1b[2S", "\x1b[T", "\x1b[2L", "\x1b[M",
        "\x1b[3@", "\x1b[@", "\x1b[2P", "\x1b[P", "\x1b[3P", "\x1b[3X", "\x1b[K", "\x1b[J", "\x1b" "7",
        "\x1b" "8", "\x1b#6", "\x1b#8", "\x1b[!p", "\x1b[?1049h", "\x1b[?1049l", "\x1b[b", "a", "xyz",
        "\xe4\xb8\xad", "\xe6\x96\x87\xe5\xad\x97", "e\xcc\x81",
    };
    const auto screen = [](const TerminalEmulator& t) {
        std::vector<std::string> out{std::to_string(t.cursor().row) + "," + std::to_string(t.cursor().column)};
        for (int row = 0; row < t.rows(); ++row)
            out.push_back(rowCells(t, row));
        return out;
    };
    const auto checkWhole = [](const TerminalEmulator& t) {
        for (int row = 0; row < t.rows(); ++row) {
            const TerminalLine line = t.line(row);
            for (int column = 0; column < t.columns(); ++column) {
                const int width = line.cells[size_t(column)].width;
                const bool rightHalfNext = column + 1 < t.columns() && line.cells[size_t(column) + 1].width == 0;
                if (width != 0)
                    ASSERT_EQ(width, rightHalfNext ? 2 : 1) << "row " << row << ", column " << column;
                else
                    ASSERT_TRUE(column > 0 && line.cells[size_t(column) - 1].width == 2)
                        << "a right half alone at row " << row << ", column " << column;
            }
        }
        ASSERT_LT(t.cursor().row, t.rows());
        ASSERT_LT(t.cursor().column, t.columns());
    };
    const unsigned firstSeed = std::random_device{}();
    for (unsigned round = 0; round < 300; ++round) {
        const unsigned seed = firstSeed + round;
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const int rows = 1 + int(random() % 6);
        const int columns = 2 + int(random() % 9);
        TerminalEmulator whole(rows, columns, 10);
        QByteArray stream;
        const int count = 1 + int(random() % 120);
        for (int i = 0; i < count; ++i) {
            const QByteArray piece = kPieces[random() % std::size(kPieces)];
            stream += piece;
            whole.write(piece);
            ASSERT_NO_FATAL_FAILURE(checkWhole(whole)) << "after " << stream.toStdString();
        }
        TerminalEmulator cut(rows, columns, 10);
        const qsizetype at = qsizetype(random() % quint32(stream.size()));
        cut.write(QByteArrayView(stream).first(at));
        cut.write(QByteArrayView(stream).sliced(at));
        ASSERT_EQ(screen(cut), screen(whole)) << "cut at " << at;
    }
}

TEST(TerminalScreen, TheAlternateScreensFollowXterm)
{
    Terminal t(3, 6);
    t.write("main\x1b[2;3H");
    t.write("\x1b[?1049halt");
    EXPECT_TRUE(t.emulator.isAltScreen());
    EXPECT_EQ(rowCells(t.emulator, 0), "......") << "1049 clears the alternate screen";
    EXPECT_EQ(rowCells(t.emulator, 1), "..alt.");
    t.write("\x1b[?1049l");
    EXPECT_EQ(rowCells(t.emulator, 0), "main..");
    EXPECT_EQ(t.emulator.cursor().row, 1) << "and restores the cursor";
    EXPECT_EQ(t.emulator.cursor().column, 2);
    t.write("\x1b[?47hkept\x1b[?47l\x1b[?47h");
    EXPECT_EQ(rowCells(t.emulator, 1), "..kept") << "47 neither saves nor clears";
    t.write("\x1b[?47l\x1b[?1047h\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(rowCells(t.emulator, 1), "......") << "1047 clears as it leaves";
}

TEST(TerminalCombiningMarks, EndlessSingleShiftsAndMarksKeepTheCoreBoundedAndCheap)
{
    // "a", then ESC N and a combining acute without end: a cell keeps its first marks, so
    // the core holds no more, and each step costs what a few characters of text cost.
    const QByteArray step = "\x1bN\xcc\x81";
    for (const qsizetype readSize : {qsizetype(1), qsizetype(3), qsizetype(4096), qsizetype(1 << 20)}) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        Terminal t(24, 80);
        const qsizetype fresh = t.emulator.heldBytes();
        t.write("a");
        const QByteArray run = step.repeated(readSize == 1 ? 20000 : 400000);
        const quint64 before = t.emulator.workDone();
        qsizetype most = 0;
        for (qsizetype at = 0; at < run.size(); at += readSize) {
            t.write(run.mid(at, readSize));
            most = std::max(most, t.emulator.heldBytes());
        }
        EXPECT_LE(most, fresh + qsizetype(sizeof(std::pair<int, std::u32string>)) +
                            TerminalEmulator::kMaxMarksPerCell * qsizetype(sizeof(char32_t)) + 8);
        EXPECT_LE(t.emulator.workDone() - before, quint64(run.size()) * 2) << "as cheap as text";
        EXPECT_EQ(t.emulator.line(0).cellText(0), QString::fromUtf8("a") + QString(5, QChar(0x301)));
        t.write("z");
        EXPECT_EQ(t.emulator.cell(0, 1).codepoint, U'z');
    }
}

TEST(TerminalScreen, AStreamCutAnywhereRendersAsTheWholeStream)
{
    const QByteArray stream = QByteArray("\x1b]2;ti\xc3\xa9tle\x07\x1b[1;38;5;208mbuild\x1b[0m \xe4\xb8\xad\xe6\x96\x87 ") +
                              "e\xcc\x81 \xf0\x9f\x98\x80 \xe2\x9c\x93\r\n\x1b[2;4r\x1b[4;1H\n\n\x1b[r" +
                              "\x1b[48;2;9;8;7m\xce\xa9\x1b[K\x1b[0m\x1b[?1049h alt \xe2\x94\x82\x1b[?1049l" +
                              "\x1bP+q544e\x1b\\\x1b[3@\xc3\xbc\xc3\x9f\x1b_Gi=1;AAAA\x1b\\\x1b(0qx\x1b(B\r\n\x1b[>1u";
    const auto render = [](const TerminalEmulator& t) {
        std::vector<std::string> out{t.title().toStdString(), std::to_string(t.cursor().row),
                                     std::to_string(t.cursor().column), std::to_string(t.keyboardFlags())};
        for (int row = -t.scrollbackSize(); row < t.rows(); ++row) {
            const TerminalLine line = t.line(row);
            std::string described;
            for (const TerminalCell& c : line.cells)
                described += std::to_string(uint32_t(c.codepoint)) + "/" + std::to_string(c.width) + "/" +
                             std::to_string(c.bold) + std::to_string(int(c.foreground.kind)) +
                             std::to_string(c.foreground.red) + std::to_string(int(c.background.kind)) + " ";
            for (const auto& [column, marks] : line.combining)
                described += "+" + std::to_string(column) + ":" + std::to_string(marks.size());
            out.push_back(described);
        }
        return out;
    };
    TerminalEmulator whole(4, 20, 100);
    whole.write(stream);
    const std::vector<std::string> expected = render(whole);
    ASSERT_FALSE(whole.line(0).text().contains(QChar(0xfffd)));
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        TerminalEmulator pieces(4, 20, 100);
        pieces.write(QByteArrayView(stream).first(cut));
        pieces.write(QByteArrayView(stream).sliced(cut));
        EXPECT_EQ(pieces.heldInputBytes(), 0) << "cut at " << cut;
        EXPECT_EQ(render(pieces), expected) << "cut at " << cut;
    }
}

TEST(TerminalScreen, ResizingKeepsTheCursorAndTheMarginsThatFit)
{
    const struct {
        const char* name;
        int rows;
        QByteArray setUp;
        std::vector<int> shrinks;
        int cursorRow;
        int cursorColumn;
        bool marginsKept;
    } cases[] = {
        {"a top margin below the new bottom", 10, "\x1b[6;9r\x1b[4;7H", {5}, 3, 6, false},
        {"a top margin on the new bottom row", 10, "\x1b[5;9r\x1b[3;2H", {4}, 2, 1, false},
        {"in origin mode, over two shrinks", 40, "\x1b[5;30r\x1b[?6h\x1b[2;3H", {10, 3}, 2, 2, false},
        {"a margin set again, to one that fits", 10, "\x1b[7;9r\x1b[2;9r\x1b[3;4H", {5}, 2, 3, true},
        {"a top margin that still fits", 10, "\x1b[2;9r\x1b[3;4H", {5}, 2, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator t(c.rows, 20, 10);
        t.write("top");
        t.write(c.setUp);
        for (const int rows : c.shrinks)
            ASSERT_TRUE(t.resize(rows, 20));
        EXPECT_EQ(t.cursor().row, c.cursorRow);
        EXPECT_EQ(t.cursor().column, c.cursorColumn);
        // Line feeds at the bottom scroll the whole screen, or only below a margin kept.
        t.write("\x1b[?6l\x1b[99;1Hx\r\ny\r\nz");
        const int last = t.rows() - 1;
        EXPECT_EQ(t.line(last).text(), "z");
        EXPECT_EQ(t.line(last - 1).text(), "y");
        EXPECT_EQ(t.line(0).text() == "top", c.marginsKept);
    }
    // After a shrink that sent the cursor's line to the scrollback the cursor is on the top
    // row, and text goes there.
    TerminalEmulator t(3, 20, 10);
    t.write("\x1b[3;1Hbottom\x1b[1;1Htop");
    ASSERT_TRUE(t.resize(2, 20));
    ASSERT_EQ(t.scrollbackSize(), 1);
    t.write("xyz");
    EXPECT_EQ(t.line(-1).text(), "top");
    EXPECT_EQ(t.line(0).text(), "   xyz");
    EXPECT_EQ(t.line(1).text(), "bottom");
}

TEST(TerminalScrollbackStorage, StoresOnlyUsedCellsAndGivesBackWhatWasPushed)
{
    TerminalLine odd;
    odd.cells.resize(12);
    odd.cells[0].codepoint = U'a';
    odd.cells[0].bold = true;
    odd.cells[1].codepoint = char32_t(0x3fffffff); // beyond Unicode, as a lenient decoder may give
    odd.cells[2].codepoint = U'\u4e2d';
    odd.cells[2].width = 2;
    odd.cells[3].width = 0;
    odd.cells[3].foreground = TerminalColor::rgb(1, 2, 3);
    odd.cells[4].codepoint = U'b';
    odd.cells[4].width = 2; // a width its neighbour does not imply
    odd.cells[5].codepoint = U'e';
    odd.combining.emplace_back(5, U"\u0301\u0302");
    odd.cells[6].background = TerminalColor::rgb(0, 0, 0);
    odd.cells[8].underline = TerminalCell::Underline::Curly; // the last cell that shows
    ScrollbackBuffer buffer(2);
    buffer.push(odd);
    TerminalLine expected = odd;
    expected.trim();
    EXPECT_EQ(buffer.line(0), expected);
    EXPECT_EQ(buffer.line(0).size(), 9) << "trailing blanks are not stored";

    TerminalLine wide;
    wide.cells.assign(200, TerminalCell{});
    wide.cells[0].codepoint = U'x';
    buffer.push(wide);
    const qsizetype twoLines = buffer.byteCount();
    EXPECT_LT(twoLines, qsizetype(200 * sizeof(TerminalCell))) << "a short line costs little in a wide pane";
    buffer.push(wide);
    EXPECT_EQ(buffer.size(), 2);
    EXPECT_EQ(buffer.line(0).text(), "x") << "the oldest went first";
    EXPECT_EQ(buffer.popNewest()->text(), "x");
    buffer.clear();
    EXPECT_EQ(buffer.byteCount(), 0);
}

TEST(TerminalText, WholeRunsLeaveWhatOneByteAtATimeLeaves)
{
    // Text comes in runs printed a row at a time; a byte per write decodes and prints each
    // character by itself. Random streams of wide, joined, combining and invalid text among
    // margins, modes and edits must leave the same screen, scrollback, cursor and damage
    // however they are cut, and under small work budgets.
    static const char* const kText[] = {
        "a", "xyz ", "hello, world ", "\xe4\xb8\xad", "\xe6\x96\x87\xe5\xad\x97\xe3\x80\x82",
        "\xed\x95\x9c\xea\xb8\x80 ", "\xf0\x9f\x9a\x80", "\xef\xbc\xa1", "\xc3\xa9\xce\xa9", "\xe2\x94\x82",
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", // a family joined by ZWJ
        "\xe2\x80\x8d", "\xe2\x9d\xa4\xef\xb8\x8f", "\xe2\x9d\xa4\xef\xb8\x8e", // ZWJ alone, VS16, VS15
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xf0\x9f\x87\xb0\xf0\x9f\x87\xb7", // skin tone, flag
        "e\xcc\x81", "\xcc\x81\xcc\x81", "\xe1\x84\x80\xe1\x85\xa1", // marks, conjoining Hangul
        // Invalid: lone bytes, overlongs, a surrogate, past U+10FFFF, cut characters, C1.
        "\xff", "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8", "\xf0\x9f\x9a",
        "\xc2\x85", "\xc2\x9b", "\xf5", "\xe4\x1b[m",
    };
    // Moves, modes, margins, edits.
    static const char* const kOther[] = {
        "\r", "\n", "\r\n", "\b", "\t", "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h", "\x1b[?69l",
        "\x1b[2;5s", "\x1b[3;7s", "\x1b[2;4r", "\x1b[r", "\x1b[?6h", "\x1b[?6l", "\x1b[H", "\x1b[1;7H", "\x1b[3G",
        "\x1b[9C", "\x1b[2D", "\x1b[5b", "\x1b[2b", "\x1b#6", "\x1b#3", "\x1b#5", "\x1b[1;31m", "\x1b[0m",
        "\x1b[1\"q", "\x1b[0\"q", "\x1b(0", "\x1b(B", "\x1b*0", "\x1bN", "\x1b[2@", "\x1b[3P", "\x1b[X", "\x1b[K",
        "\x1b[2J", "\x1b[?1049h", "\x1b[?1049l", "\x1b" "7", "\x1b" "8",
    };
    const auto render = [](TerminalEmulator& t) {
        std::vector<std::string> out{std::to_string(t.cursor().row) + "," + std::to_string(t.cursor().column)};
        for (int row = -t.scrollbackSize(); row < t.rows(); ++row) {
            const TerminalLine line = t.line(row);
            std::string described = line.wrapped ? "wrapped " : "";
            for (const TerminalCell& c : line.cells) {
                described += std::to_string(uint32_t(c.codepoint)) + "/" + std::to_string(c.width);
                if (c.foreground.kind != TerminalColor::Kind::Default || c.bold)
                    described += "/" + std::to_string(c.foreground.red) + std::to_string(c.bold);
                described += " ";
            }
            for (const auto& [column, marks] : line.combining) {
                described += "+" + std::to_string(column) + ":";
                for (char32_t mark : marks)
                    described += std::to_string(uint32_t(mark)) + ",";
            }
            out.push_back(described);
        }
        const TerminalEmulator::Damage damage = t.takeDamage();
        std::string damaged = damage.allRows ? "all" : "";
        for (size_t i = 0; i < damage.rows.size() && !damage.allRows; ++i)
            damaged += " " + std::to_string(damage.rows[i]) + ":" + std::to_string(damage.columns[i].from) + "-" +
                       std::to_string(damage.columns[i].to);
        out.push_back(damaged);
        return out;
    };
    const quint32 firstSeed = zenquil::testing::firstTestSeed();
    for (quint32 round = 0; round < 400; ++round) {
        const quint32 seed = firstSeed + round;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (ZENQUIL_TEST_SEED=" << seed << " replays it)");
        std::mt19937 random(seed);
        const int rows = 1 + int(random() % 8);
        const int columns = random() % 4 == 0 ? 200 : 2 + int(random() % 29);
        QByteArray stream;
        const int count = 1 + int(random() % 300);
        for (int i = 0; i < count; ++i) {
            // Mostly text, so long runs of it meet the edges.
            stream += random() % 3 != 0 ? kText[random() % std::size(kText)] : kOther[random() % std::size(kOther)];
        }
        TerminalEmulator reference(rows, columns, 20);
        for (const char byte : stream)
            reference.write(QByteArrayView(&byte, 1));
        const std::vector<std::string> expected = render(reference);

        TerminalEmulator whole(rows, columns, 20);
        whole.write(stream);
        ASSERT_EQ(render(whole), expected) << "written whole: " << stream.toStdString();

        TerminalEmulator pieces(rows, columns, 20);
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype length = std::min<qsizetype>(1 + random() % 40, stream.size() - at);
            pieces.write(QByteArrayView(stream).sliced(at, length));
            at += length;
        }
        ASSERT_EQ(render(pieces), expected) << "written in pieces: " << stream.toStdString();

        TerminalEmulator budgeted(rows, columns, 20);
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype read = budgeted.write(QByteArrayView(stream).sliced(at), 1 + random() % 30);
            ASSERT_GE(read, 1);
            at += read;
        }
        ASSERT_EQ(render(budgeted), expected) << "written under budgets: " << stream.toStdString();
    }
}
