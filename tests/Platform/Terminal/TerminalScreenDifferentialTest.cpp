/*
 * Feeds the same bytes and resizes to the terminal emulator core and to an oracle built on
 * libvterm, then compares size, cursor, scrollback and cells after each step. The input is either
 * a hand-written list of streams or random streams grown from fixed seeds; in both, one pair of
 * terminals lives through a whole stream, so each step starts from the state the previous one
 * left. A further group of tests runs the core alone against literal expectations, mostly for
 * cursors and margins that a shrink leaves outside the screen, and for input cut at awkward
 * places. The last test exercises the scrollback store directly, without a terminal.
 */
#include "Platform/Terminal/ScrollbackBuffer.h"
#include "Platform/Terminal/TerminalEmulator.h"

#include "VTermScreenOracle.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

using namespace zenquil;
using zenquil::testing::VTermScreenOracle;

namespace {

struct Resize {
    int rows;
    int columns;
};
using Step = std::variant<QByteArray, Resize>;

// The steps share one pair of terminals, so their order matters. The name and the index of the
// step appear in the failure text.
struct Stream {
    const char* name;
    int rows;
    int columns;
    std::vector<Step> steps;
};

// Serves the failure messages and also the cut test near the end, which compares these strings
// instead of the lines themselves. A cell property missing here would therefore go unnoticed in
// that test. The group after "a" lists bold, underline, italic, blink, reverse and strike, in that
// order.
std::string describeLine(const TerminalLine& line)
{
    std::string out;
    for (const TerminalCell& c : line.cells) {
        // The codepoint is printed as a number, so blanks, line-drawing characters and values
        // beyond Unicode stay readable in a message.
        out += "[" + std::to_string(uint32_t(c.codepoint)) + " w" + std::to_string(c.width) + " a" +
               std::to_string(c.bold) + std::to_string(int(c.underline)) + std::to_string(c.italic) +
               std::to_string(c.blink) + std::to_string(c.reverse) + std::to_string(c.strike) + " f" +
               std::to_string(int(c.foreground.kind)) + ":" + std::to_string(c.foreground.red) + "," +
               std::to_string(c.foreground.green) + "," + std::to_string(c.foreground.blue) + " b" +
               std::to_string(int(c.background.kind)) + ":" + std::to_string(c.background.red) + "," +
               std::to_string(c.background.green) + "," + std::to_string(c.background.blue) + "]";
    }
    // Marks are given by column and count, not by value: two marks on column 5 read " +5:2".
    for (const auto& [column, marks] : line.combining)
        out += " +" + std::to_string(column) + ":" + std::to_string(marks.size());
    return out;
}

// Screen, cursor and scrollback of the core against libvterm's screen, cell by cell.
void expectSameScreen(const TerminalEmulator& core, const VTermScreenOracle& oracle, const std::string& where)
{
    // Size and scrollback are fatal checks because the loop below takes its bounds from the core
    // and uses them on both sides. A fatal check leaves just this function, so the caller has to
    // look for failures itself.
    ASSERT_EQ(core.rows(), oracle.rows()) << where;
    ASSERT_EQ(core.columns(), oracle.columns()) << where;
    // libvterm can leave its cursor above the top after a shrink; ours reports it on screen.
    EXPECT_EQ(core.cursor().row, std::clamp(oracle.cursorRow(), 0, oracle.rows() - 1)) << where;
    EXPECT_EQ(core.cursor().column, std::clamp(oracle.cursorColumn(), 0, oracle.columns() - 1)) << where;
    ASSERT_EQ(core.scrollbackSize(), oracle.scrollbackSize()) << where;
    // Negative rows address the scrollback and row 0 is the top of the screen: with two stored
    // lines and four rows the loop runs from -2 to 3.
    for (int row = -core.scrollbackSize(); row < core.rows(); ++row) {
        const TerminalLine ours = core.line(row);
        const TerminalLine theirs = oracle.line(row);
        if (ours != theirs) {
            // Reports the first differing row and stops, since one shifted line would otherwise
            // make a message for each row after it.
            ADD_FAILURE() << where << ", row " << row << "\n ours:   " << describeLine(ours)
                          << "\n theirs: " << describeLine(theirs);
            return;
        }
    }
}

// cutSeed: when not 0, the core reads each step in random pieces, as the pty hands them over.
void runStream(const Stream& stream, qsizetype scrollback = 1000, unsigned cutSeed = 0)
{
    // Both sides get the same capacity; otherwise their scrollback sizes would drift apart as soon
    // as the smaller one filled up.
    TerminalEmulator core(stream.rows, stream.columns, scrollback);
    VTermScreenOracle oracle(stream.rows, stream.columns, scrollback);
    std::mt19937 cuts(cutSeed);
    int index = 0;
    for (const Step& step : stream.steps) {
        const std::string where = std::string(stream.name) + ", step " + std::to_string(index++);
        if (const auto* bytes = std::get_if<QByteArray>(&step)) {
            qsizetype at = 0;
            while (cutSeed != 0 && at < bytes->size()) {
                // A piece has 1 to 40 bytes, capped at what is left: a step of 50 bytes with a
                // first draw of 39 is read as 40 bytes and then at most 10. The cut ignores
                // character and sequence boundaries on purpose, and both sides get identical
                // pieces.
                const QByteArrayView piece =
                    QByteArrayView(*bytes).sliced(at, std::min<qsizetype>(1 + qsizetype(cuts() % 40), bytes->size() - at));
                core.write(piece);
                oracle.write(piece);
                at += piece.size();
            }
            if (cutSeed == 0) {
                core.write(*bytes);
                oracle.write(*bytes);
            }
            // The core may hold back the start of an unfinished UTF-8 character, so both sides are
            // flushed before they are compared.
            core.flushHeldInput();
            oracle.flush();
        } else {
            const Resize size = std::get<Resize>(step);
            core.resize(size.rows, size.columns);
            oracle.resize(size.rows, size.columns);
        }
        expectSameScreen(core, oracle, where);
        // Once the two screens differ, later steps would mostly repeat the same difference.
        // HasFailure looks at the whole running test, not at this stream alone, and also catches
        // the fatal checks that returned from expectSameScreen.
        if (::testing::Test::HasFailure())
            return;
    }
}

QByteArray lines(int from, int to, const QByteArray& style = {})
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += style + "line " + QByteArray::number(i) + "\x1b[0m\r\n";
    return out;
}

// Printable text, colours, wide and combining characters, movement, erasing, scrolling,
// insertions and deletions, screens and modes, in a random order. Autowrap stays on: with it
// off, libvterm's own screen writes past the row for a wide character in the last column,
// repeating a wide character (REP) can crash it, and so can restoring a cursor saved before
// the screen shrank, so none of these is generated.
QByteArray randomStream(unsigned seed, int pieces)
{
    // The same seed gives the same bytes on every platform. The plain remainder in pick is part of
    // that, because the standard distributions may differ between library implementations.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The runs of q, x, l, k and j become line drawing when a piece from characterSets has
    // selected that set, and the row of punctuation holds further characters that such sets
    // replace.
    static const std::vector<QByteArray> texts{
        "hello", "x", "  spaced  ", "\xe4\xb8\xad\xe6\x96\x87", "e\xcc\x81", "\xf0\x9f\x98\x80", "\xe2\x94\x82",
        "tab\tstop", "a\xcc\x81\xcc\x82", "\xef\xbc\xa1\xef\xbc\xa2", "0123456789012345678901234567890",
        "plain words of a log line", "qqqqxxxxlllkkkjjj", "a run before a mark\xcc\x81", "eight ch",
        "before wide\xe4\xb8\xad", "#{}~`_^ all printable",
    };
    // Few entries reset everything, so attributes pile up and carry over into the erasing and
    // scrolling that follows.
    static const std::vector<QByteArray> styles{
        "\x1b[0m",        "\x1b[1m",          "\x1b[4m",           "\x1b[7m",           "\x1b[3;9m",
        "\x1b[5m",        "\x1b[21m",         "\x1b[31m",          "\x1b[42m",          "\x1b[38;5;202m",
        "\x1b[48;5;17m",  "\x1b[38;2;1;2;3m", "\x1b[48;2;40;50;60m", "\x1b[97;104m",     "\x1b[39;49m",
        "\x1b[22;24;27m",
    };
    // Literals such as "\x1b" "D" are split because D, E, 7 and 8 are hexadecimal digits and would
    // otherwise be read as part of the \x1b escape. M and H are not, so they can follow directly.
    static const std::vector<QByteArray> controls{
        "\r\n", "\n", "\r", "\b", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J",
        "\x1b[H", "\x1b[5;3H", "\x1b[2A", "\x1b[3B", "\x1b[4C", "\x1b[2D", "\x1b[L", "\x1b[2L",
        "\x1b[M", "\x1b[3M", "\x1b[@", "\x1b[3@", "\x1b[P", "\x1b[2P", "\x1b[3X", "\x1b[S", "\x1b[2T",
        "\x1bM", "\x1b" "D", "\x1b" "E", "\x1b[2;6r", "\x1b[r", "\x1b[1;4r", "\x1b[3;8r", "\x1b[?6h",
        "\x1b[?6l", "\x1b[4h", "\x1b[4l", "\x1b[?1049h",
        "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?K", "\x1b[?J",
        "\x1b[?69h\x1b[2;7s", "\x1b[?69l", "\x1b[2 @", "\x1b[ A", "\x1b[20G", "\x1b[99C", "\x1b#6", "\x1b#5",
        "\x1b[?5h", "\x1b[?5l", "\x1b[3g", "\x1bH",
        // The odd forms of the modes that change how text prints.
        "\x1b[20;4h", "\x1b[4;20l", "\x1b[?1;6h", "\x1b[?6;1h", "\x1b[4 h", "\x1b[?4h", "\x1b[?1\"q", "\x1b[3\"q",
        "\x1b[\"q", "\x1b" "7", "\x1b" "8", "\x1b[s", "\x1b[u", "\x1b[!p", "\x1b_apc text\x1b\\", "\x1b^pm\x1b\\",
        "\x1b[3\x18",
    };
    // The last three entries put a shift character inside a CSI, an OSC and a DCS sequence, to see
    // that both sides agree on whether it takes effect there.
    static const std::vector<QByteArray> characterSets{
        "\x1b(0", "\x1b(B", "\x1b)0", "\x1b(A", "\x1b*0", "\x1b+B", "\x1b-A", "\x1b(%5", "\x0e", "\x0f", "\x1bn",
        "\x1bo", "\x1bN", "\x1bO", "\x1b[3\x0e;1H", "\x1b]2;t\x0ft\x07", "\x1bP1$q\x0e\x1b\\",
    };
    QByteArray out;
    for (int i = 0; i < pieces; ++i) {
        // Of 120 pieces about 40 are text, 40 styles, 30 controls and 10 character set changes.
        // The list sizes enter the draws, so adding an entry changes what the seeds generate.
        switch (pick(3)) {
        case 0: out += texts[size_t(pick(int(texts.size())))]; break;
        case 1: out += styles[size_t(pick(int(styles.size())))]; break;
        default:
            if (pick(4) == 0)
                out += characterSets[size_t(pick(int(characterSets.size())))];
            else
                out += controls[size_t(pick(int(controls.size())))];
            break;
        }
    }
    return out;
}

} // namespace

TEST(TerminalScreenDifferential, MatchesLibvtermsScreenOverACorpusOfStreams)
{
    // Three characters of two columns each, so two copies need 12 columns and overflow a row of
    // 10.
    const QByteArray wide = "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97";
    // Each stream concentrates on one feature and uses a small screen so that wrapping and
    // scrolling come quickly. In "wide and combining characters", for example, "123456789" leaves
    // one free column in a row of 10, too little for the wide character that follows. "alternate
    // screen" resizes while the alternate screen is showing, so the main screen must have the new
    // size on return. The stream that turns autowrap off prints narrow text alone until it is on
    // again.
    const std::vector<Stream> streams{
        {"colours and attributes into the scrollback", 5, 30,
         {QByteArray("\x1b[1;4;31mred bold\x1b[0m plain \x1b[7;48;2;1;2;3mrev\x1b[0m\r\n") +
              "\x1b[38;5;82mpalette\x1b[48;5;240m back\x1b[0m \x1b[3;9;5mmixed\x1b[21mdouble\x1b[0m\r\n" +
              lines(1, 12, "\x1b[3" + QByteArray::number(3) + "m"),
          "\x1b[44m\x1b[2J\x1b[Hblue erase\x1b[K\r\n\x1b[1;45m\x1b[K\x1b[0m", lines(13, 20)}},
        {"wide and combining characters", 4, 10,
         {wide + wide + "e\xcc\x81" "a\xcc\x81\xcc\x82\xcc\x83",
          "\r\n123456789" + wide + "\r\n" + "\x1b[1;2H" "x\x1b[1;5H" "\x1b[31m" "y",
          "\x1b[2;1H\xf0\x9f\x98\x80\xf0\x9f\x98\x80\x1b[2;2H" "z\x1b[1;1H\x1b[2P\x1b[2@", lines(1, 6) + wide}},
        {"scroll regions", 8, 20,
         {lines(1, 7), "\x1b[2;5r\x1b[5;1H\n\n\nin region\x1b[2;1H\x1bM\x1bM", "\x1b[1;4r\x1b[4;1H\n\n\x1b[3S\x1b[2T",
          "\x1b[r\x1b[8;1H" + lines(8, 14), "\x1b[3;6r\x1b[?6h\x1b[1;1Horigin\x1b[10B\n\n\x1b[?6l\x1b[r"}},
        {"insert and delete lines and characters", 6, 16,
         {lines(1, 5), "\x1b[2;1H\x1b[2L\x1b[5;1H\x1b[M\x1b[1;3H\x1b[3@ins\x1b[2P\x1b[4X",
          "\x1b[2;5r\x1b[3;1H\x1b[L\x1b[2M\x1b[r" + wide + "\x1b[1;2H\x1b[P\x1b[1;1H\x1b[@",
          "\x1b[?69h\x1b[3;9s\x1b[2;4H\x1b[L\x1b[2 @\x1b[ A\x1b[3M\x1b[?69l"}},
        {"alternate screen", 5, 20,
         {lines(1, 7, "\x1b[32m"), "\x1b[?1049h\x1b[41m\x1b[2Jfull screen\r\n" + lines(1, 9),
          "\x1b[?1049l after", "\x1b[?47h alt47 \x1b[?47l", Resize{7, 24}, "\x1b[?1049h", Resize{4, 18},
          lines(1, 3), "\x1b[?1049l", Resize{9, 30}}},
        {"resize keeps, pushes and takes back lines", 6, 20,
         {lines(1, 10, "\x1b[1;36m") + wide + "\x1b[44m wide", Resize{3, 20}, Resize{10, 20}, Resize{10, 8},
          Resize{5, 12}, "\x1b[3;5H", Resize{2, 12}, Resize{12, 40}, lines(11, 30), "\x1b[5;1H", Resize{4, 40},
          Resize{20, 40}, "\x1b[1;7mpen stays\x1b[2;1H", Resize{22, 44}}},
        {"protected cells and selective erase", 4, 20,
         {"ab\x1b[1\"qPROT\x1b[0\"qcd\x1b[?K\r\n\x1b[1\"qkeep\x1b[0\"q erased\x1b[?J\x1b[1;1H\x1b[?2K",
          "\x1b[2;1H\x1b[K\x1b[1;1H\x1b[2L" + lines(1, 6)}},
        {"double width lines and reverse video", 4, 20,
         {"left half and right half\x1b#6", "\r\n\x1b#3top\r\n\x1b#4bottom\x1b#5",
          "\x1b[?5h\x1b[7minverse\x1b[0m\r\n" + lines(1, 5), "\x1b[?5l" + lines(6, 8), Resize{8, 20}}},
        {"what changes how plain text prints", 6, 30,
         {"0123456789abcdefghij\r\x1b[4hinserted in front\x1b[4l\r\n",
          "\x1b[1\"qprotected words\x1b[0\"q\r\x1b[?K\r\n",
          "\x1b*0\x1bNqqqqqqqqqq \x1b)0\x0eqqqqqqqqqq\x0fqqqqqqqqqq\r\n",
          "\x1b\x86(0qqqqqqqqqq\x1b\x7f(Bqqqqqqqqqq\r\n\x1b [4hinserted in front\x1b[4l\r\n",
          "\x1b(0lqqqqqqqqqk\x1b(B\r\n\x1b[3;4r\x1b[?6h\x1b[?69h\x1b[3;9s\x1b[1;5Hmore than the margins allow\x1b[?69l\x1b[?6l\x1b[r",
          "\x1b[6;1H" + wide + wide + "\r" + "abcdefgh" + "\r\n" + wide + "\x1b[6;2Hover the half"}},
        {"reset and tabs", 4, 30,
         {"a\tb\tc\x1b[3g\x1bH\tq\r\n\x1b[31;1m\x1b" "7\x1b[3;5Hmoved\x1b" "8back\x1b[bx\x1b[3b", "\x1b" "c", "after reset\x1b[?7lno wrap at the end of this line",
          "\x1b[?7h\r\n" + lines(1, 6)}},
    };
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.name);
        runStream(stream);
    }
    runStream({"a capacity of zero keeps no scrollback", 3, 10, {lines(1, 8), Resize{6, 10}}}, 0);
    runStream({"a small capacity drops the oldest", 3, 10, {lines(1, 8), Resize{2, 10}, Resize{8, 10}}}, 4);
}

TEST(TerminalScreenDifferential, MatchesLibvtermsScreenOverRandomStreams)
{
    for (unsigned seed = 1; seed <= 80; ++seed) {
        // Odd seeds are read whole, even ones in random pieces.
        const bool whole = seed % 2 == 1;
        // Gives 6 to 10 rows and 12 to 24 columns; seed 1 starts with 7 by 13.
        Stream stream{"random", 6 + int(seed % 5), 12 + int(seed % 13), {}};
        for (int part = 0; part < 8; ++part) {
            // Parts stay below 100, so no two combinations share a generator seed: seed 3, part 2
            // uses 302.
            stream.steps.emplace_back(randomStream(seed * 100 + unsigned(part), 120));
            // libvterm moves a cursor above the top when a shrink pushes lines below it, and
            // its screen breaks on a resize with margins or a saved cursor that no longer fit.
            if (part % 3 == 2) {
                // Origin mode and margins are switched off first because they would confine the
                // moves after them. The cursor is then saved at the top left, a place that fits
                // any size, and 999;999 is clamped to the last cell, so no row lies below the
                // cursor when the screen shrinks.
                stream.steps.emplace_back(QByteArray("\x1b[?6l\x1b[?69l\x1b[r\x1b[H\x1b" "7\x1b[999;999H"));
                // Runs after parts 2 and 5, giving 4 to 12 rows and 10 to 26 columns. Seed 1, part
                // 2 gives 7 rows and 19 columns.
                stream.steps.emplace_back(Resize{4 + int((seed + unsigned(part)) % 9), 10 + int((seed * 7 + unsigned(part)) % 17)});
            }
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Odd seeds pass 0, which runStream takes as "do not cut"; even seeds are at least 2 and
        // so do cut.
        runStream(stream, 30, whole ? 0 : seed);
        if (HasFailure())
            return;
    }
}

TEST(TerminalScreenDifferential, ACursorLeftAboveTheTopByAShrinkHarmsNothing)
{
    // libvterm's own screen writes outside its buffer here; ours keeps to the screen.
    TerminalEmulator t(12, 10, 100);
    // Text on the last row forces the shrink to push rows off the top instead of dropping blank
    // ones below. The cursor waits on row 0, and losing six rows would put it at row -6.
    t.write("\x1b[12;1Hbottom\x1b[1;1Htop");
    ASSERT_TRUE(t.resize(6, 10));
    // Insertions, erasing, printing, deletion and scrolling, most of which work on the cursor's
    // row, while that row is off the screen.
    t.write("\x1b[2@\x1b[L\x1b[Kx\x1b[3Pq\x1b[S\x1b[T");
    EXPECT_GE(t.cursor().row, 0);
    EXPECT_LT(t.cursor().row, 6);
    // After homing, eight line feeds on six rows scroll three times, which leaves "row" on rows 0
    // to 4 and a blank row 5. This shows that the screen still works normally afterwards.
    t.write("\x1b[H" + QByteArray("row\r\n").repeated(8));
    EXPECT_EQ(t.line(5).text(), "");
    EXPECT_EQ(t.line(4).text(), "row");
}

TEST(TerminalScreenDifferential, TextWhileTheCursorIsJustAboveTheTopReachesNoRow)
{
    // The shrink sends one line to the scrollback and leaves libvterm's cursor at row -1,
    // right after text on a row that is still on the screen.
    const struct {
        const char* name;
        std::vector<QByteArray> writes;
    } cases[] = {
        {"a few characters", {"xyz"}},
        {"a run of plain ASCII", {"plain words run"}},
        {"one character per write", {"x", "y", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator t(3, 20, 10);
        // "bottom" is written first so that the cursor ends right after "top", on the row the
        // shrink will push out.
        t.write("\x1b[3;1Hbottom\x1b[1;1Htop");
        ASSERT_TRUE(t.resize(2, 20));
        ASSERT_EQ(t.scrollbackSize(), 1);
        for (const QByteArray& bytes : c.writes)
            t.write(bytes);
        // The pushed line must still read "top"; text added at the old cursor position would have
        // made it "topxyz" in the first case.
        EXPECT_EQ(t.line(-1).text(), "top");
        // This was the blank middle row. Text clamped onto the top row instead of being dropped
        // would show up here.
        EXPECT_EQ(t.line(0).text(), "");
        EXPECT_EQ(t.line(1).text(), "bottom");
        t.write("\r\nnext");
        EXPECT_EQ(t.line(0).text(), "next") << "a line feed brings the cursor back to the top row";
    }
}

TEST(TerminalScreenDifferential, ALineSizeChangeWhileTheCursorIsOffTheScreenIsIgnored)
{
    // "before" is written ahead of the shrink from six rows to two, "after" once it is done. In
    // the first case "bottom" moves from row 5 to row 1 and the cursor from row 0 to row -4. In
    // the second the blank rows below are dropped, and restoring the saved cursor asks for row 5
    // of a two-row screen.
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"above the top: the shrink sent the lines above it to the scrollback", "\x1b[6;1Hbottom\x1b[1;1H", ""},
        {"below the bottom: restored from before the shrink", "\x1b[6;1H\x1b" "7\x1b[2;1Hbottom\x1b[1;1H", "\x1b" "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator t(6, 20, 10);
        t.write(c.before);
        ASSERT_TRUE(t.resize(2, 20));
        // Double width, double height and single width in turn; none of them may touch the visible
        // row, which double width could cut short.
        t.write(c.after + "\x1b#6\x1b#3\x1b#5");
        EXPECT_EQ(t.line(1).text(), "bottom");
        // Twenty digits and letters fill the row, and double width halves it to ten columns, so
        // the second half is lost.
        t.write("\x1b[2;1H0123456789abcdefghij\x1b#6");
        EXPECT_EQ(t.line(1).text(), "0123456789") << "on the screen again, the row's size changes";
    }
}

TEST(TerminalScreenDifferential, AShrinkPastTheTopMarginDropsTheMarginsAndKeepsTheCursor)
{
    // libvterm keeps a top margin through a resize; one at or below the new bottom made the
    // next line feed there move its line info by a negative size.
    const struct {
        // The escape sequences count rows and columns from 1, cursorAfter from 0. In the origin
        // mode case 2;3H counts from the margin on row 5, so the cursor starts at row index 5;
        // that margin still fits 10 rows but not 3, and the cursor ends on the last row. The case
        // that sets margins twice fails if the earlier top margin, 7, is still remembered.
        const char* name;
        int rows;
        QByteArray setUp;
        std::vector<int> shrinks;
        TerminalEmulator::Cursor cursorAfter;
        bool marginsKept;
    } cases[] = {
        {"a top margin below the new bottom", 10, "\x1b[6;9r\x1b[4;7H", {5}, {3, 6}, false},
        {"a top margin on the new bottom row", 10, "\x1b[5;9r\x1b[3;2H", {4}, {2, 1}, false},
        {"in origin mode, over two shrinks", 40, "\x1b[5;30r\x1b[?6h\x1b[2;3H", {10, 3}, {2, 2}, false},
        {"a margin set again, to one that fits", 10, "\x1b[7;9r\x1b[2;9r\x1b[3;4H", {5}, {2, 3}, true},
        {"a top margin that still fits", 10, "\x1b[2;9r\x1b[3;4H", {5}, {2, 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator t(c.rows, 20, 10);
        t.write("\x1b[1;1H");
        // Marks row 0, which stays in place if scrolling begins below it.
        t.write("top");
        t.write(c.setUp);
        for (const int rows : c.shrinks)
            ASSERT_TRUE(t.resize(rows, 20));
        EXPECT_EQ(t.cursor().row, c.cursorAfter.row);
        EXPECT_EQ(t.cursor().column, c.cursorAfter.column);
        // Line feeds at the bottom scroll the whole screen, or only below a margin kept.
        t.write("\x1b[?6l\x1b[99;1Hx\r\ny\r\nz");
        const int last = t.rows() - 1;
        EXPECT_EQ(t.line(last).text(), "z");
        EXPECT_EQ(t.line(last - 1).text(), "y");
        // One check for both outcomes: the two line feeds push "top" off when the whole screen
        // scrolls, while a kept top margin on the second row leaves row 0 alone.
        EXPECT_EQ(t.line(0).text() == "top", c.marginsKept);
    }
}

TEST(TerminalScreenDifferential, AStreamCutAnywhereRendersAsTheWholeStream)
{
    // Mixes characters of two, three and four bytes with a title, colours, a scroll region, the
    // alternate screen, a DCS string and a keyboard mode, so that some cut lands inside each kind.
    // It ends with a complete sequence, which is why no input may be held at the end.
    const QByteArray stream = QByteArray("\x1b]2;ti\xc3\xa9tle\x07\x1b[1;38;5;208mbuild\x1b[0m \xe4\xb8\xad\xe6\x96\x87 ") +
                              "e\xcc\x81 \xf0\x9f\x98\x80 \xe2\x9c\x93\r\n\x1b[2;4r\x1b[4;1H\n\n\x1b[r" +
                              "\x1b[48;2;9;8;7m\xce\xa9\x1b[K\x1b[0m\x1b[?1049h alt \xe2\x94\x82\x1b[?1049l" +
                              "\x1bP+q544e\x1b\\\x1b[3@\xc3\xbc\xc3\x9f\r\n\x1b[>1u";
    // Title and keyboard flags are included because a sequence broken by a cut could lose them
    // without changing a cell.
    const auto render = [](const TerminalEmulator& t) {
        QStringList out{t.title(), QString::number(t.cursor().row), QString::number(t.cursor().column),
                        QString::number(t.keyboardFlags())};
        for (int row = -t.scrollbackSize(); row < t.rows(); ++row)
            out << QString::fromStdString(describeLine(t.line(row)));
        return out;
    };
    TerminalEmulator whole(4, 20, 100);
    whole.write(stream);
    const QStringList expected = render(whole);
    // Guards the reference itself: if the uncut stream already decoded to replacement characters,
    // equal results would prove little.
    ASSERT_FALSE(whole.line(0).text().contains(QChar(0xfffd)));
    // Starts at 1 and stops before the size, so neither piece is empty.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        TerminalEmulator pieces(4, 20, 100);
        pieces.write(QByteArrayView(stream).first(cut));
        pieces.write(QByteArrayView(stream).sliced(cut));
        EXPECT_EQ(pieces.heldInputBytes(), 0) << "cut at " << cut;
        EXPECT_EQ(render(pieces), expected) << "cut at " << cut;
    }
}

TEST(TerminalScreenDifferential, HeldUtf8IsPassedOnAtTheEndOfTheOutput)
{
    TerminalEmulator t(2, 10, 10);
    // The first two of the three bytes of U+4E2D.
    t.write("ab\xe4\xb8");
    EXPECT_EQ(t.heldInputBytes(), 2);
    EXPECT_EQ(t.line(0).text(), "ab") << "the cut character waits for its last byte";
    t.flushHeldInput();
    EXPECT_EQ(t.heldInputBytes(), 0) << "nothing is kept back at the end";
    // The flush handed the two bytes on without replacing them, so the missing third byte,
    // arriving alone, still completes the character.
    t.write("\xad");
    EXPECT_EQ(t.line(0).text(), QString::fromUtf8("ab\xe4\xb8\xad")) << "and nothing was lost";
}

TEST(TerminalScrollbackStorage, StoresOnlyUsedCellsAndGivesBackWhatWasPushed)
{
    // Each cell holds something a compact store could lose: a value too large for Unicode, a wide
    // character whose second half has its own colour, a width that does not match the next cell,
    // and two marks on one column.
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
    // Explicit black on a blank cell has to stay distinct from the default background.
    odd.cells[6].background = TerminalColor::rgb(0, 0, 0);
    odd.cells[8].underline = TerminalCell::Underline::Curly; // the last cell that shows
    ScrollbackBuffer buffer(2);
    buffer.push(odd);
    TerminalLine expected = odd;
    // The store drops trailing blanks, so the expected line is trimmed as well. Cell 8 is the last
    // one in use, which makes 9 cells of the original 12.
    expected.trim();
    EXPECT_EQ(buffer.line(0), expected);
    EXPECT_EQ(buffer.line(0).size(), 9) << "trailing blanks are not stored";

    TerminalLine wide;
    wide.cells.assign(200, TerminalCell{});
    wide.cells[0].codepoint = U'x';
    buffer.push(wide);
    // Covers both stored lines, yet must stay below the size of a single row of 200 unpacked
    // cells.
    const qsizetype twoLines = buffer.byteCount();
    EXPECT_LT(twoLines, qsizetype(200 * sizeof(TerminalCell))) << "a short line costs little in a wide pane";
    // The third push into a capacity of 2 evicts the first line, so index 0, the oldest, now holds
    // "x".
    buffer.push(wide);
    EXPECT_EQ(buffer.size(), 2);
    EXPECT_EQ(buffer.line(0).text(), "x") << "the oldest went first";
    EXPECT_EQ(buffer.popNewest()->text(), "x");
    buffer.clear();
    EXPECT_EQ(buffer.byteCount(), 0);
}

