#include "Platform/Terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <optional>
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
    // Past the splitter's hold a long string reaches libvterm in pieces; one cut right after
    // its ESC reached the OSC handler with a length of SIZE_MAX or, with a piece of the
    // string kept at a control, was copied from past the end of the next read.
    const QByteArray longBody(TerminalInputSplitter::kMaxHeldBytes + 100, 'A');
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
    // libvterm 0.1.4 took the ESC into the string there and, at a backslash next, copied
    // the string's end with a length of -1: past the end of its input.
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
        {"a title, NUL, then no backslash", rawBytes("\x1b]2;ab\x1b\0[1mafter"sv), "", "after", ""},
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
    // What comes after the end of the output starts afresh; a string left open in libvterm
    // took it as its end, copied from past the end of that read.
    const QByteArray longBody(TerminalInputSplitter::kMaxHeldBytes + 100, 'A');
    const struct {
        const char* name;
        QByteArray before;
    } cases[] = {
        {"a title with a control, awaiting its backslash", "\x1b]2;a\x01" "b\x1b"},
        {"a long title awaiting its backslash", "\x1b]2;" + longBody + "\x01" "b\x1b"},
        {"an open title", "\x1b]2;ab"},
        {"a lone ESC", "\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        t.writeExact(c.before);
        t.emulator.flushHeldInput();
        t.writeExact("\\after");
        EXPECT_EQ(t.emulator.line(0).text(), "\\after");
        EXPECT_EQ(t.emulator.title(), "");
    }
}

TEST(TerminalScreen, ARepeatRepeatsTheLastCharacterOnlyWhenItHasAWidth)
{
    // libvterm 0.1.4 steps by the last character's width until it has covered the count: with
    // a width below 1 it would never return.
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
        {"nothing printed yet, an eight-bit byte after the ESC", {"\x1b\x86[5b."}, "."},
        {"nothing printed yet, an intermediate before the [", {"\x1b/[5b."}, "."},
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

TEST(TerminalScreen, ArgumentsPastTheSixteenthAreIgnored)
{
    const auto repeated = [](const char* part, int times) { return QByteArray(part).repeated(times); };
    const struct {
        const char* name;
        std::vector<QByteArray> writes;
        int row;
        int column;
        bool bold;
        TerminalColor foreground;
    } cases[] = {
        {"sixteen arguments", {"\x1b[" + repeated("0;", 15) + "1mx"}, 0, 0, true, {}},
        {"a seventeenth", {"\x1b[" + repeated("0;", 16) + "31mx"}, 0, 0, false, {}},
        {"many empty ones", {"\x1b[" + repeated(";", 40) + "1mx"}, 0, 0, false, {}},
        {"sub-parameters", {"\x1b[4" + repeated(":3", 20) + "m\x1b[1;31mx"}, 0, 0, true, TerminalColor::base(1)},
        {"a seventeenth, cut over writes", {"\x1b[" + repeated("0;", 8), repeated("0;", 8) + "1mx"}, 0, 0, false, {}},
        {"a cursor position", {"\x1b[2;3" + repeated(";1", 20) + "Hx"}, 1, 2, false, {}},
        {"leaders before them", {"\x1b[??" + repeated("0;", 16) + "1mx"}, 0, 0, false, {}},
        {"an eight-bit byte after the ESC", {"\x1b\x86[" + repeated("0;", 16) + "1mx"}, 0, 0, false, {}},
        {"an intermediate before the [", {"\x1b([" + repeated("0;", 16) + "1mx"}, 0, 0, false, {}},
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
    t.emulator.sendCharacter(U'c', VTERM_MOD_CTRL);
    t.emulator.sendKey(VTERM_KEY_ENTER);
    t.emulator.sendKey(VTERM_KEY_UP);
    EXPECT_EQ(t.take(), "\xc3\xa9\x03\r\x1b[A");
    t.write("\x1b[?1h");
    t.emulator.sendKey(VTERM_KEY_UP);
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
            EXPECT_TRUE(t.emulator.sendWheel(99, -5, false, VTERM_MOD_SHIFT));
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
    // libvterm 0.1.4 kept every mark after a character, and appended those that began a
    // write to one buffer it scanned whole each time: a program printing marks without end
    // took memory and a core without end.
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
        {"nothing before them", "", acute, U'\u0301', 0, std::u32string(4, U'\u0301'), 0, 0},
        // libvterm keeps only the marks read with the character there.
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
            const qsizetype fresh = t.emulator.libvtermBytes();
            const QByteArray run = c.before + c.step.repeated(readSize == 1 ? 2000 : 20000);
            for (qsizetype at = 0; at < run.size(); at += readSize)
                t.write(run.mid(at, readSize));
            EXPECT_EQ(t.emulator.libvtermBytes(), fresh) << "libvterm kept the marks";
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
