#include "Platform/Terminal/TerminalEmulator.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zenquil;

namespace {

// The most a single control function, character or row of text may cost, in screenfuls: a
// screenful of cells, and a scroll of the region (its rows, two rows of cells and what
// touching a row costs) for each of its rows.
constexpr quint64 kScreenfuls = 4;

quint64 screenful(const TerminalEmulator& t)
{
    const quint64 rows = quint64(t.rows());
    const quint64 columns = quint64(t.columns());
    return rows * columns + rows * (rows + 2 * columns + 16) + 16;
}

// What a pane may see of a program that means harm: huge counts, insert mode, margins, wide
// characters, marks and ZWJ runs, erases of protected cells, screen switches, bells; one
// control function, character or run of text a piece.
class HostileOutput {
public:
    explicit HostileOutput(unsigned seed)
        : random_(seed)
    {
    }

    QByteArray next()
    {
        switch (below(30)) {
        case 0:
        case 1: return QByteArray(1 + below(300), char('a' + below(26)));
        case 2: return pick({"\xe4\xb8\x80", "\xf0\x9f\x98\x80", "\xea\xb0\x80", "\xef\xbc\xa1"}); // 一 😀 가 Ａ
        case 3: return "a" + QByteArray("\xcc\x81").repeated(1 + below(8));                      // marks
        case 4: return pick({"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                             "\xe2\x80\x8d", "\xe2\x80\x8d\xe2\x80\x8d\xe2\x80\x8d"}); // ZWJ runs
        case 5:
        case 6: return csi(count(), 'b'); // REP
        case 7: return pick({"\x1b[4h", "\x1b[4l"});
        case 8: return pick({"\x1b[?69h", "\x1b[?69l", "\x1b[?7l", "\x1b[?7h", "\x1b[?6h", "\x1b[?6l"});
        case 9: return "\x1b[" + QByteArray::number(1 + below(600)) + ';' + QByteArray::number(1 + below(600)) + 's';
        case 10: return "\x1b[" + QByteArray::number(1 + below(60)) + ';' + QByteArray::number(1 + below(60)) + 'r';
        case 11: return csi(count(), "@PLMXST"[below(7)]);
        case 12: return "\x1b[" + QByteArray::number(1 + below(60)) + ';' + QByteArray::number(1 + below(500)) + 'H';
        // Controls run inside a sequence before CAN ends it.
        case 13:
            return pick({"\x1b", "\x1b[", "\x1b[1;", "\x1b[?"}) + pick({"\n", "\x0b", "\x0c"}).repeated(1 + below(60)) +
                   "\x18";
        case 14: return pick({"\n", "\r", "\b", "\t", "\x1bM", "\x1b" "D", "\x1b" "E", "\r\n"}).repeated(1 + below(20));
        case 15: return pick({"\x1b[41m", "\x1b[0m", "\x1b[7m", "\x1b[44;1m", "\x1b[1\"q", "\x1b[0\"q"});
        case 16: return pick({"\x1b[?2J", "\x1b[?0K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3J", "\x1b[K", "\x1b[2K"});
        case 17: return pick({"\x1b(0", "\x1b(B", "\x1b(A", "\x0e", "\x0f", "\x1bN", "\x1b*0"});
        case 18: return pick({"\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?1047l"});
        case 19: return manyModes();
        case 20: return pick({"\x1b#8", "\x1b#6", "\x1b#3", "\x1b#5"});
        case 21: return QByteArray("\x07").repeated(1 + below(50));
        case 22: return "\x1b]2;" + QByteArray(below(2000), 't') + "\x07";
        case 23: return below(8) == 0 ? QByteArray("\x1b" "c") : QByteArray("\x1b[!p");
        case 24: return csi(count(), "ABCDGdIZ"[below(8)]);
        default: {
            // A character to repeat, then the repeat.
            const QByteArray c = pick({"x", "\xe4\xb8\x80", "\xe2\x94\x80", "q"});
            return c + csi(count(), 'b');
        }
        }
    }

private:
    int below(int n) { return int(random_() % unsigned(n)); }
    QByteArray pick(std::initializer_list<const char*> choices)
    {
        return QByteArray(*(choices.begin() + below(int(choices.size()))));
    }
    int count()
    {
        static constexpr int kCounts[] = {0, 1, 2, 3, 7, 40, 80, 467, 1000, 30000, 65535, 99999999};
        return kCounts[below(int(std::size(kCounts)))];
    }
    static QByteArray csi(int n, char final) { return "\x1b[" + QByteArray::number(n) + final; }
    // One SM or RM of many fields, the costly ones among them again and again.
    QByteArray manyModes()
    {
        QByteArray out = "\x1b[?";
        for (int i = 0; i < 32; ++i)
            out += QByteArray(i ? ";" : "") + pick({"3", "1049", "1047", "47", "69", "6", "5"});
        return out + (below(2) ? 'h' : 'l');
    }

    std::mt19937 random_;
};

// The screen as a renderer reads it, the scrollback without trailing blanks, and the cursor.
struct Everything {
    std::vector<TerminalLine> lines;
    int cursorRow = 0;
    int cursorColumn = 0;
    bool operator==(const Everything&) const = default;
};

Everything everything(const TerminalEmulator& t)
{
    Everything out;
    for (int row = -t.scrollbackSize(); row < t.rows(); ++row) {
        TerminalLine line = t.line(row);
        line.trim();
        out.lines.push_back(std::move(line));
    }
    out.cursorRow = t.cursor().row;
    out.cursorColumn = t.cursor().column;
    return out;
}

void PrintTo(const Everything& e, std::ostream* out)
{
    for (const TerminalLine& line : e.lines)
        *out << '|' << line.text().toStdString() << "|\n";
    *out << "cursor " << e.cursorRow << ',' << e.cursorColumn;
}

// The bytes a character at a time: text that reaches the core a character per write.
void writeByCharacters(TerminalEmulator& t, const QByteArray& bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype length = 1;
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead >= 0xf0)
            length = 4;
        else if (lead >= 0xe0)
            length = 3;
        else if (lead >= 0xc0)
            length = 2;
        length = std::min(length, bytes.size() - at);
        t.write(QByteArrayView(bytes).sliced(at, length));
        at += length;
    }
}

// Writes the bytes in budgeted writes; each stays within its budget and what one piece of
// output costs beyond it.
void writeBudgeted(TerminalEmulator& t, QByteArrayView bytes, quint64 budget)
{
    while (!bytes.isEmpty()) {
        const quint64 before = t.workDone();
        const qsizetype read = t.write(bytes, budget);
        ASSERT_GE(read, 1);
        ASSERT_LE(read, bytes.size());
        ASSERT_LE(t.workDone() - before, budget + kScreenfuls * screenful(t) + quint64(read))
            << "a write of " << read << " bytes at " << t.rows() << "x" << t.columns() << ": "
            << bytes.first(read).toByteArray().toPercentEncoding().toStdString();
        bytes = bytes.sliced(read);
    }
}

struct Size {
    int rows;
    int columns;
};
constexpr Size kSizes[] = {{1, 2}, {2, 3}, {5, 20}, {24, 80}, {38, 79}, {57, 2}, {54, 204}, {57, 467}};

} // namespace

// Each control function, character or row of text costs at most a few screenfuls of work,
// a budgeted write stops within its budget, the core holds no more than the screen explains,
// and output paused anywhere ends as the same output written whole.
TEST(TerminalWorkBudget, HostileOutputStaysWithinItsBudgetAtEveryStep)
{
    for (unsigned seed = 1; seed <= 64; ++seed) {
        const Size size = kSizes[seed % std::size(kSizes)];
        SCOPED_TRACE("seed " + std::to_string(seed) + " at " + std::to_string(size.rows) + "x" +
                     std::to_string(size.columns));
        TerminalEmulator stepped(size.rows, size.columns, 200);
        TerminalEmulator sliced(size.rows, size.columns, 200);
        const qsizetype perCell = qsizetype(sizeof(std::pair<int, std::u32string>)) +
                                  TerminalEmulator::kMaxMarksPerCell * qsizetype(sizeof(char32_t));
        const qsizetype heldBound = TerminalParser::kMaxHeldBytes + 2 * qsizetype(size.rows) * size.columns * perCell;
        HostileOutput output(seed);
        for (int step = 0; step < 400; ++step) {
            const QByteArray piece = output.next();
            // A budget of one: every write does one piece of work.
            writeBudgeted(stepped, piece, 1);
            writeBudgeted(sliced, piece, TerminalOutputScheduler::kSliceWork);
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_LE(stepped.heldBytes(), heldBound) << "step " << step;
        }
        EXPECT_EQ(everything(stepped), everything(sliced)) << "paused output ends as whole output";
    }
}

// A repeat, and text in insert mode, leave what their characters one by one leave, from
// whatever screen, margins and modes the output before them set.
TEST(TerminalWorkBudget, RepeatsAndInsertedTextLeaveWhatTheirCharactersOneByOneLeave)
{
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        const Size size = kSizes[random() % std::size(kSizes)];
        SCOPED_TRACE("seed " + std::to_string(seed) + " at " + std::to_string(size.rows) + "x" +
                     std::to_string(size.columns));
        TerminalEmulator whole(size.rows, size.columns, 100);
        TerminalEmulator oneByOne(size.rows, size.columns, 100);
        HostileOutput before(seed);
        for (int i = 0; i < 40; ++i) {
            const QByteArray piece = before.next();
            whole.write(piece);
            oneByOne.write(piece);
        }
        if (random() % 2 == 0) {
            static const char* const kCharacters[] = {"x", "\xe4\xb8\x80", "q", "\xea\xb0\x80"};
            static constexpr int kCounts[] = {1, 2, 5, 80, 203, 466, 1000, 30000, 65535};
            const QByteArray character = kCharacters[random() % std::size(kCharacters)];
            const int count = kCounts[random() % std::size(kCounts)];
            whole.write(character + "\x1b[" + QByteArray::number(count) + 'b');
            writeByCharacters(oneByOne, character.repeated(1 + std::min(count, size.rows * size.columns)));
        } else {
            const QByteArray text = QByteArray(1 + int(random() % 1200), 'i') + "\xe4\xb8\x80z";
            whole.write("\x1b[4h" + text);
            oneByOne.write("\x1b[4h");
            writeByCharacters(oneByOne, text);
        }
        ASSERT_EQ(everything(whole), everything(oneByOne));
    }
}

// The streams that held the window for seconds: each repeat or line feed now costs a few
// screenfuls at most, and the marks of a row cost nothing when only other cells move.
TEST(TerminalWorkBudget, TheStreamsThatHeldTheWindowCostAFewScreenfulsEach)
{
    struct Case {
        const char* name;
        QByteArray setup;
        QByteArray step;
        int steps;
    };
    for (const Size size : {Size{54, 204}, Size{57, 467}}) {
        // Every cell an "a" with five marks.
        const QByteArray marked = QByteArray("a" + QByteArray("\xcc\x81").repeated(5)).repeated(size.rows * size.columns);
        const std::vector<Case> cases{
            {"a screenful of repeats and more, again and again", "", "a\x1b[65535b", 2048},
            {"repeats of a wide character in insert mode", "\x1b[4h", "\xe4\xb8\x80\x1b[65535b", 1640},
            {"line feeds in margins beside marks", marked + "\x1b[?69h\x1b[1;2s\x1b[" + QByteArray::number(size.rows) + "H",
             "\n", 5000},
            {"repeats scrolling margins beside marks", marked + "\x1b[?69h\x1b[2;466s\x1b[" + QByteArray::number(size.rows) + "H",
             "b\x1b[65535b", 200},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.rows) + "x" + std::to_string(size.columns));
            TerminalEmulator t(size.rows, size.columns, 1000);
            t.write(c.setup);
            quint64 most = 0;
            for (int i = 0; i < c.steps; ++i) {
                const quint64 before = t.workDone();
                t.write(c.step);
                most = std::max(most, t.workDone() - before);
            }
            EXPECT_LE(most, kScreenfuls * screenful(t)) << "the costliest step";
        }
        // The line feed in two-column margins moves two cells a row, and their marks.
        TerminalEmulator t(size.rows, size.columns, 1000);
        t.write(marked + "\x1b[?69h\x1b[1;2s\x1b[" + QByteArray::number(size.rows) + "H");
        const quint64 before = t.workDone();
        t.write("\n");
        EXPECT_LE(t.workDone() - before, quint64(size.rows) * 16 + 32);
    }
}
