/*
 * Checks that a ScrollbackBuffer gives back the lines pushed into it, changed only by trimming and
 * a requested reverse flip, and that it keeps the newest ones up to its capacity. Numbered lines
 * serve the tests about order and dropping; rows with attributes, marks and unusual widths serve
 * those about content. For the latter, expectedOf computes what a read should return and pushRow
 * does the push. Many fill counts derive from kBlockLines, as rows are read from open, full and
 * partly dropped blocks. The last test mixes the operations at random and compares the buffer with
 * a deque.
 */
#include "Platform/Terminal/ScrollbackBuffer.h"
#include "support/TestSeed.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

using namespace zenquil;

namespace {

// Every third line long, so that blocks also fill by their bytes.
std::string textOf(qint64 n)
{
    // -3 % 3 is 0 as well, so textOf(-3) is long too, while textOf(1) is the single character "1"
    // and makes short filler.
    return std::to_string(n) + (n % 3 == 0 ? std::string(900, 'x') : std::string());
}

// Gives each character a cell of its own with default attributes, so numbered(2) has one cell and
// numbered(3) has 901. The text is ASCII, so one char is one whole codepoint.
TerminalLine numbered(qint64 n)
{
    TerminalLine line;
    for (char c : textOf(n)) {
        TerminalCell cell;
        cell.codepoint = char32_t(c);
        line.cells.push_back(cell);
    }
    return line;
}

QString textAt(const ScrollbackBuffer& buffer, qsizetype index)
{
    return buffer.line(index).text();
}

QString expectedText(qint64 n)
{
    return QString::fromStdString(textOf(n));
}

TerminalCell letter(char32_t c)
{
    TerminalCell cell;
    cell.codepoint = c;
    return cell;
}

// What reading a pushed row gives back: its reverse flags flipped when pushed so, its trailing
// blanks gone.
TerminalLine expectedOf(TerminalLine row, bool invertReverse)
{
    // The flip has to come before trim(): a plain trailing blank carries the reverse flag
    // afterwards, and trim() must judge the cell in the state a read returns. The row is a copy,
    // so the caller's line keeps its flags.
    if (invertReverse) {
        for (TerminalCell& c : row.cells)
            c.reverse = !c.reverse;
    }
    row.trim();
    return row;
}

// Uses the push overload that takes cells, marks, flip and wrap mark apart; numbered lines go
// through the one that takes a whole TerminalLine. The row goes in unflipped, as the flip is the
// buffer's work.
void pushRow(ScrollbackBuffer& buffer, const TerminalLine& row, bool invertReverse)
{
    buffer.push(std::span<const TerminalCell>(row.cells), std::span<const ScrollbackBuffer::Combining>(row.combining),
                invertReverse, row.wrapped);
}

// Enough lines to fill a block, whatever their length.
void pushBlockOfLines(ScrollbackBuffer& buffer)
{
    for (qsizetype i = 0; i < ScrollbackBuffer::kBlockLines; ++i)
        buffer.push(numbered(1));
}

// invertReverse belongs to the push and not to the line, so a test has to hand it to pushRow and
// expectedOf alike.
struct Row {
    const char* name;
    TerminalLine line;
    bool invertReverse = false;
};

std::vector<Row> rowsThatCarryThings()
{
    std::vector<Row> rows;
    auto add = [&](const char* name, auto&& make, bool invert = false) {
        TerminalLine line;
        make(line);
        rows.push_back({name, std::move(line), invert});
    };
    add("attributes", [](TerminalLine& l) {
        for (int i = 0; i < 6; ++i)
            l.cells.push_back(letter(U'a' + char32_t(i)));
        l.cells[0].bold = true;
        l.cells[1].italic = l.cells[1].dim = true;
        l.cells[2].underline = TerminalCell::Underline::Curly;
        l.cells[3].blink = l.cells[3].strike = true;
        l.cells[4].reverse = true;
        l.cells[5].foreground = TerminalColor::rgb(1, 2, 3);
        l.cells[5].background = TerminalColor::base(12);
    });
    add("every underline kind", [](TerminalLine& l) {
        // The cast runs from 0 to Dashed, so the enum has to stay contiguous, and a kind added
        // after Dashed is covered only once this bound moves.
        for (int kind = 0; kind <= int(TerminalCell::Underline::Dashed); ++kind) {
            TerminalCell c = letter(U'u');
            c.underline = TerminalCell::Underline(kind);
            l.cells.push_back(c);
        }
    });
    add("combining marks, also over a blank", [](TerminalLine& l) {
        l.cells = {letter(U'e'), TerminalCell{}, letter(U'x')};
        // Marks are held beside the cells, keyed by cell index: cell 0 gets two, and cell 1 gets
        // one although it has no character.
        l.combining = {{0, U"\u0301\u0323"}, {1, U"\u20dd"}};
    });
    add("wide characters and an odd width", [](TerminalLine& l) {
        TerminalCell left = letter(U'\u4e2d');
        left.width = 2;
        TerminalCell right;
        right.width = 0;
        // The left half lacks this colour, so the right half can't be rebuilt from it.
        right.foreground = TerminalColor::rgb(9, 9, 9);
        TerminalCell odd = letter(U'b');
        odd.width = 2; // not what its neighbour implies
        TerminalCell emoji = letter(U'\U0001F600');
        emoji.width = 2;
        // The cell at index 2 claims two columns, yet an emoji follows it and not a right half, so
        // its width can't be derived from the neighbour.
        l.cells = {left, right, odd, emoji, right, letter(U'z')};
    });
    add("wide characters of every length, with marks, in runs of their own", [](TerminalLine& l) {
        auto wide = [&l](char32_t c) {
            TerminalCell left = letter(c);
            left.width = 2;
            TerminalCell right;
            right.width = 0;
            l.cells.push_back(left);
            l.cells.push_back(right);
        };
        // In UTF-8 the first four take two, three, three and four bytes; the last value lies past
        // U+10FFFF. The five pairs fill cells 0 to 9 with the left halves at even indexes, which
        // the edits below rely on.
        for (char32_t c : {U'\u07ff', U'\u4e2d', U'\uffff', U'\U0001F468', char32_t(0x3fffffff)})
            wide(c);
        l.combining = {{2, U"\u200d\U0001F469"}, {6, U"\ufe0f"}};
        l.cells[4].bold = true; // a run of its own that splits from its right half
        l.cells[6].foreground = l.cells[7].foreground = TerminalColor::base(5);
        wide(U'\u4e2d');
        l.cells.back().reverse = true; // only the right half
        wide(U'\u4e2e');
        // Cells 12 and 13 were just added and 13 goes again, so the row ends after 13 cells with a
        // left half.
        l.cells.pop_back(); // a wide character without its right half ends the row
    });
    add("wrap mark", [](TerminalLine& l) {
        l.cells = {letter(U'w'), letter(U'r')};
        l.wrapped = true;
    });
    add("concealed", [](TerminalLine& l) {
        l.cells = {letter(U'a'), letter(U's'), letter(U'b')};
        l.cells[1].concealed = true;
        l.cells[2].concealed = l.cells[2].bold = true;
    });
    add("trailing blanks that show are kept", [](TerminalLine& l) {
        // Cell 31 is the last that shows, so 32 cells are expected back: the blanks from 1 to 29
        // stay because something follows them, and those from 32 to 39 are trimmed.
        l.cells.assign(40, TerminalCell{});
        l.cells[0] = letter(U'k');
        l.cells[30].background = TerminalColor::rgb(0, 0, 0);
        l.cells[31].underline = TerminalCell::Underline::Single;
    });
    add("codepoints past Unicode", [](TerminalLine& l) {
        l.cells = {letter(char32_t(0x3fffffff)), letter(char32_t(0x10ffff)), letter(U'\u07ff')};
    });
    add("the whole screen reversed", [](TerminalLine& l) {
        // Under the flip the plain blanks after cell 2 come back reversed, so they show and have
        // to be kept.
        l.cells.assign(30, TerminalCell{});
        l.cells[0] = letter(U'r');
        l.cells[1].reverse = true; // shows normal under the flip
        l.cells[2] = letter(U'q');
    }, true);
    add("blank", [](TerminalLine&) {});
    add("long line of plain text", [](TerminalLine& l) {
        // The bold cell cuts the text into runs of 200, 1 and 266 cells. The characters cycle from
        // '!' to 'z', so a stretch shifted by a few cells would show.
        for (int i = 0; i < 467; ++i)
            l.cells.push_back(letter(U'!' + char32_t(i % 90)));
        l.cells[200].bold = true;
        l.wrapped = true;
    });
    return rows;
}

} // namespace

TEST(ScrollbackBuffer, RowsReadBackWithWhatTheyCarryWhereverTheyAreHeld)
{
    // The places differ in what follows the push: nothing, filling the block behind the row,
    // dropping the line before it, or popping back down to it.
    enum class Where { OpenBlock, FullBlock, OldestBlockAfterDrops, PoppedBack };
    for (Where where : {Where::OpenBlock, Where::FullBlock, Where::OldestBlockAfterDrops, Where::PoppedBack}) {
        for (const Row& row : rowsThatCarryThings()) {
            SCOPED_TRACE(std::string(row.name) + ", place " + std::to_string(int(where)));
            ScrollbackBuffer buffer(where == Where::OldestBlockAfterDrops ? ScrollbackBuffer::kBlockLines : 10000);
            if (where == Where::OldestBlockAfterDrops)
                buffer.push(numbered(1));
            pushRow(buffer, row.line, row.invertReverse);
            const TerminalLine expected = expectedOf(row.line, row.invertReverse);
            if (where == Where::PoppedBack) {
                buffer.push(numbered(2));
                pushBlockOfLines(buffer);
                // On top of the row lie numbered(2) and kBlockLines fillers, so it takes
                // kBlockLines + 1 pops, hence the <=, to make the row the newest line again.
                for (qsizetype i = 0; i <= ScrollbackBuffer::kBlockLines; ++i)
                    buffer.popNewest();
                EXPECT_EQ(buffer.popNewest(), expected);
                EXPECT_TRUE(buffer.isEmpty());
                continue;
            }
            qsizetype at = buffer.size() - 1;
            if (where != Where::OpenBlock) {
                // The row and these fillers make one full block. In the drop case a filler already
                // lies before the row, which makes kBlockLines + 1 lines, one over the capacity,
                // so one goes and the row moves from index 1 to 0.
                for (qsizetype i = 0; i < ScrollbackBuffer::kBlockLines - 1; ++i)
                    buffer.push(numbered(1));
                if (where == Where::OldestBlockAfterDrops) {
                    ASSERT_EQ(buffer.size(), ScrollbackBuffer::kBlockLines);
                    at = 0;
                }
            }
            EXPECT_EQ(buffer.line(at), expected);
            EXPECT_EQ(buffer.line(at).text(), expected.text());
        }
    }
}

// Plain text is packed many cells at a time: a stretch of one run's ASCII and blanks, of each
// length around the steps it is taken in, with one cell that ends the stretch at every
// column, reads back as it went in.
TEST(ScrollbackBuffer, PlainStretchesReadBackWhereverSomethingElseInterrupts)
{
    struct Interruption {
        const char* name;
        void (*apply)(TerminalLine&, int column);
    };
    // Several codepoints would change if stored too narrowly: 0x80 and 0xff need the eighth bit,
    // 0x100 has a low byte of zero that could pass for a blank, and 0x10041 cut to 16 bits is the
    // letter A.
    const Interruption interruptions[] = {
        {"nothing", [](TerminalLine&, int) {}},
        {"a blank", [](TerminalLine& l, int at) { l.cells[size_t(at)].codepoint = 0; }},
        {"bold", [](TerminalLine& l, int at) { l.cells[size_t(at)].bold = true; }},
        {"a foreground", [](TerminalLine& l, int at) { l.cells[size_t(at)].foreground = TerminalColor::base(3); }},
        {"a background", [](TerminalLine& l, int at) { l.cells[size_t(at)].background = TerminalColor::rgb(0, 0, 1); }},
        {"an underline", [](TerminalLine& l, int at) { l.cells[size_t(at)].underline = TerminalCell::Underline::Dotted; }},
        {"concealed", [](TerminalLine& l, int at) { l.cells[size_t(at)].concealed = true; }},
        {"reverse", [](TerminalLine& l, int at) { l.cells[size_t(at)].reverse = true; }},
        {"DEL", [](TerminalLine& l, int at) { l.cells[size_t(at)].codepoint = 0x7f; }},
        {"0x80", [](TerminalLine& l, int at) { l.cells[size_t(at)].codepoint = 0x80; }},
        {"0xff", [](TerminalLine& l, int at) { l.cells[size_t(at)].codepoint = 0xff; }},
        {"0x100", [](TerminalLine& l, int at) { l.cells[size_t(at)].codepoint = 0x100; }},
        {"0x10041", [](TerminalLine& l, int at) { l.cells[size_t(at)].codepoint = 0x10041; }},
        {"an odd width", [](TerminalLine& l, int at) { l.cells[size_t(at)].width = 2; }},
        {"a right half alone", [](TerminalLine& l, int at) {
             l.cells[size_t(at)].codepoint = 0;
             l.cells[size_t(at)].width = 0;
         }},
        {"a wide character", [](TerminalLine& l, int at) {
             l.cells[size_t(at)].codepoint = U'\u4e2d';
             l.cells[size_t(at)].width = 2;
             // In the last column there is no room for a right half, so the wide character ends
             // the row alone.
             if (size_t(at) + 1 < l.cells.size()) {
                 l.cells[size_t(at) + 1].codepoint = 0;
                 l.cells[size_t(at) + 1].width = 0;
             }
         }},
        {"a combining mark", [](TerminalLine& l, int at) { l.combining.emplace_back(at, U"\u0301"); }},
    };
    // One buffer takes the rows of the whole test, so they fall at many offsets within blocks. 185
    // columns times 17 interruptions times 2 flips make 6290 rows, well under the capacity, so
    // none is dropped.
    ScrollbackBuffer buffer(100000);
    for (int length : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40}) {
        for (const Interruption& interruption : interruptions) {
            for (int at = 0; at < length; ++at) {
                SCOPED_TRACE(std::string(interruption.name) + " at " + std::to_string(at) + " of " +
                             std::to_string(length));
                TerminalLine row;
                // A run of its own (underlined, coloured), its characters and blanks mixed.
                TerminalCell model;
                model.underline = TerminalCell::Underline::Single;
                model.foreground = TerminalColor::rgb(7, 8, 9);
                for (int column = 0; column < length; ++column) {
                    TerminalCell c = model;
                    // Columns 3, 8, 13 and so on are blank. The others step through '!' to '~', so
                    // column 1 gives '(' and column 2 gives '/', and a swapped or repeated
                    // neighbour shows.
                    c.codepoint = column % 5 == 3 ? 0 : char32_t(U'!' + (column * 7) % 94);
                    row.cells.push_back(c);
                }
                interruption.apply(row, at);
                row.wrapped = at % 2 == 1;
                for (bool invert : {false, true}) {
                    pushRow(buffer, row, invert);
                    ASSERT_EQ(buffer.line(buffer.size() - 1), expectedOf(row, invert));
                }
            }
        }
    }
}

TEST(ScrollbackBuffer, KeepsExactlyTheNewestLinesAtEveryBlockBoundary)
{
    const qsizetype block = ScrollbackBuffer::kBlockLines;
    // Around one and two blocks, dropping starts just before, at and just after the end of a
    // block.
    const qsizetype capacities[] = {1, 2, block - 1, block, block + 1, 2 * block, 2 * block + 1, 1000};
    for (qsizetype capacity : capacities) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        ScrollbackBuffer buffer(capacity);
        // Enough pushes to replace the contents more than once and to pass two block ends even at
        // capacity 1, where it makes 2 * kBlockLines + 6.
        for (qint64 pushed = 1; pushed <= 3 * capacity + 2 * block + 3; ++pushed) {
            buffer.push(numbered(pushed));
            const qsizetype expectedSize = std::min<qsizetype>(pushed, capacity);
            ASSERT_EQ(buffer.size(), expectedSize) << "after " << pushed;
            // Numbers start at 1: after 5 pushes at capacity 2 the oldest is 5 - 2 + 1 = 4, and
            // the middle index 1 holds number 5.
            const qint64 oldest = pushed - expectedSize + 1;
            ASSERT_EQ(textAt(buffer, 0), expectedText(oldest)) << "after " << pushed;
            ASSERT_EQ(textAt(buffer, expectedSize - 1), expectedText(pushed)) << "after " << pushed;
            const qsizetype middle = expectedSize / 2;
            ASSERT_EQ(textAt(buffer, middle), expectedText(oldest + middle)) << "after " << pushed;
            // Reading one past the newest is allowed and yields a line without cells.
            ASSERT_TRUE(buffer.line(expectedSize).cells.empty()) << "nothing past the newest";
        }
    }
}

TEST(ScrollbackBuffer, DroppedBlocksFreeTheirMemoryAndShrinkingDropsTheOldest)
{
    ScrollbackBuffer buffer(300);
    qint64 pushed = 100000; // the numbers as long throughout
    auto pushMany = [&](int count) {
        for (int i = 0; i < count; ++i)
            buffer.push(numbered(++pushed));
    };
    // Twice the capacity, so lines are already being dropped when the byte count is taken as the
    // measure.
    pushMany(600);
    const qsizetype full = buffer.byteCount();
    pushMany(20000);
    EXPECT_LE(buffer.byteCount(), full * 3 / 2) << "blocks of dropped lines went";

    const qsizetype block = ScrollbackBuffer::kBlockLines;
    // The capacities have to go down from step to step, as a larger one brings no line back and
    // size() would fall short; kBlockLines + 1 may thus be at most 299. The last number pushed is
    // 120600, so capacity 299 leaves 120302 as the oldest.
    for (qsizetype capacity : {qsizetype(299), block + 1, block, block - 1, qsizetype(1)}) {
        buffer.setCapacity(capacity);
        ASSERT_EQ(buffer.size(), capacity);
        EXPECT_EQ(textAt(buffer, 0), expectedText(pushed - capacity + 1));
        EXPECT_EQ(textAt(buffer, capacity - 1), expectedText(pushed));
    }
    buffer.setCapacity(0);
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(buffer.byteCount(), 0);
    buffer.push(numbered(1));
    EXPECT_TRUE(buffer.isEmpty()) << "no room, nothing kept";
    // Room made again starts empty: the line refused at capacity 0 stays lost, so 7 lands at index
    // 0.
    buffer.setCapacity(10);
    buffer.push(numbered(7));
    EXPECT_EQ(textAt(buffer, 0), "7");
}

TEST(ScrollbackBuffer, PopsBackAcrossBlocksAndPushesOnWhereThePopsEnded)
{
    ScrollbackBuffer buffer(10000);
    const qsizetype block = ScrollbackBuffer::kBlockLines;
    for (qint64 n = 1; n <= 3 * block + 5; ++n)
        buffer.push(numbered(n));
    // Back through the open block into full ones.
    for (qint64 n = 3 * block + 5; n > block - 3; --n) {
        // The last number popped is kBlockLines - 2, so kBlockLines - 3 lines remain, all from the
        // first block.
        const std::optional<TerminalLine> line = buffer.popNewest();
        ASSERT_TRUE(line);
        ASSERT_EQ(line->text(), expectedText(n));
    }
    // These land in a block that was full before the pops. One is short and one long, and neither
    // number was used before, so a leftover of the old lines would show.
    buffer.push(numbered(-1));
    buffer.push(numbered(-3));
    ASSERT_EQ(buffer.size(), block - 1);
    EXPECT_EQ(textAt(buffer, 0), "1");
    EXPECT_EQ(textAt(buffer, block - 4), expectedText(block - 3));
    EXPECT_EQ(textAt(buffer, block - 3), expectedText(-1));
    EXPECT_EQ(textAt(buffer, block - 2), expectedText(-3));
    EXPECT_EQ(buffer.popNewest()->text(), expectedText(-3));

    buffer.clear();
    EXPECT_EQ(buffer.byteCount(), 0);
    buffer.push(numbered(5));
    EXPECT_EQ(buffer.size(), 1);
    EXPECT_EQ(textAt(buffer, 0), "5");
    // Ends on the empty optional; the pop after it checks that an empty buffer may be asked again.
    while (buffer.popNewest()) {
    }
    EXPECT_FALSE(buffer.popNewest());
    EXPECT_TRUE(buffer.isEmpty());
}

// Random pushes, reads, pops, resizes and clears against a plain list of lines.
TEST(ScrollbackBuffer, MatchesAPlainListOfLinesInRandomSequences)
{
    const quint32 firstSeed = zenquil::testing::firstTestSeed();
    for (quint32 round = 0; round < 40; ++round) {
        const quint32 seed = firstSeed + round;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (ZENQUIL_TEST_SEED=" << seed << " replays it)");
        std::mt19937 random(seed);
        // Rows and steps draw from one generator, so adding, removing or moving a draw changes
        // what a known seed replays. n must not be 0, which is why reads check for an empty model
        // first.
        auto below = [&](quint32 n) { return qsizetype(random() % n); };
        auto randomRow = [&] {
            TerminalLine row;
            const qsizetype length = below(8) == 0 ? below(600) : below(40);
            // Mostly plain rows, too: long stretches of one run, now and then broken.
            const bool plain = below(3) == 0;
            for (qsizetype column = 0; column < length; ++column) {
                TerminalCell c;
                // In a plain row 3 selects the default case, ASCII, and about one cell in 30 draws
                // freely. In other rows blank, wide and non-ASCII have one chance in ten each, and
                // ASCII has the other seven.
                switch (plain ? (below(30) == 0 ? below(10) : 3) : below(10)) {
                case 0: break; // blank
                case 1:
                    // A wide character needs two columns; in the last one the cell stays a blank
                    // of width 1.
                    if (column + 1 < length) {
                        // Two, three and four bytes of UTF-8, now and then with marks or a
                        // right half of other attributes.
                        const char32_t first[] = {U'\u0700', U'\u4e00', U'\U0001F300'};
                        // The offset keeps each start within its UTF-8 length: 0x700 + 199 =
                        // 0x7c7, still below 0x7ff, where two bytes end.
                        c.codepoint = first[below(3)] + char32_t(below(200));
                        c.width = 2;
                        if (below(10) == 0)
                            row.combining.emplace_back(int(column), std::u32string(size_t(1 + below(2)), U'\u200d'));
                        // The left half goes in here, and c is then reused for the right half,
                        // which the push at the end of the loop adds. Attributes drawn further
                        // down therefore reach only the right half of a pair.
                        row.cells.push_back(c);
                        c = TerminalCell{};
                        c.width = 0;
                        if (below(12) == 0)
                            c.bold = true;
                        // Keeps column equal to the index of the cell about to be pushed, which is
                        // what marks are keyed by.
                        ++column;
                    }
                    break;
                // Reaches from 0x80 to 0x10ffef, surrogate values included, and leaves the width
                // at 1.
                case 2: c.codepoint = char32_t(0x80 + below(0x10ff70)); break;
                default: c.codepoint = char32_t(U' ' + below(95));
                }
                if (below(plain ? 40 : 6) == 0) {
                    c.bold = below(2);
                    c.reverse = below(2);
                    c.concealed = below(2);
                    c.underline = TerminalCell::Underline(below(6));
                    c.foreground = TerminalColor::base(quint8(below(16)));
                    c.background = below(2) ? TerminalColor::rgb(quint8(random()), 1, 2) : TerminalColor{};
                }
                if (c.width == 1 && c.codepoint != 0 && below(20) == 0)
                    row.combining.emplace_back(int(column), std::u32string(size_t(1 + below(3)), U'\u0301'));
                row.cells.push_back(c);
            }
            row.wrapped = below(3) == 0;
            return row;
        };

        qsizetype capacity = 1 + below(400);
        ScrollbackBuffer buffer(capacity);
        std::deque<TerminalLine> model;
        const int steps = 3000;
        for (int step = 0; step < steps; ++step) {
            // Of 100 steps, on average 75 push, 13 read, 7 pop, 4 change the capacity and 1
            // clears.
            const qsizetype choice = below(100);
            if (choice < 75) {
                const TerminalLine row = randomRow();
                const bool invert = below(10) == 0;
                pushRow(buffer, row, invert);
                if (capacity > 0)
                    model.push_back(expectedOf(row, invert));
            } else if (choice < 88) {
                if (!model.empty()) {
                    const qsizetype index = below(quint32(model.size()));
                    ASSERT_EQ(buffer.line(index), model[size_t(index)]) << "line " << index << " at step " << step;
                }
            } else if (choice < 95) {
                const std::optional<TerminalLine> line = buffer.popNewest();
                ASSERT_EQ(line.has_value(), !model.empty()) << "at step " << step;
                if (line) {
                    ASSERT_EQ(*line, model.back()) << "at step " << step;
                    model.pop_back();
                }
            } else if (choice < 99) {
                // One change in five picks 0 to 2 and the others 0 to 499, so the buffer also runs
                // with no room and is given room again.
                capacity = below(5) == 0 ? below(3) : below(500);
                buffer.setCapacity(capacity);
            } else {
                buffer.clear();
                model.clear();
            }
            // Runs after each step, so the model loses its oldest lines both after a push and
            // after a cut in capacity, as the buffer has to.
            while (qsizetype(model.size()) > capacity)
                model.pop_front();
            ASSERT_EQ(buffer.size(), qsizetype(model.size())) << "at step " << step;
        }
        // A line without cells takes a place like any other, so in a full buffer it too pushes out
        // the oldest.
        buffer.push(TerminalLine{});
        if (capacity > 0)
            model.push_back(TerminalLine{});
        while (qsizetype(model.size()) > capacity)
            model.pop_front();
        ASSERT_EQ(buffer.size(), qsizetype(model.size()));
        for (qsizetype i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer.line(i), model[size_t(i)]) << "line " << i << " at the end";
    }
}
