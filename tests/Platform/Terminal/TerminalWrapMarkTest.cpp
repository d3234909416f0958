#include "Platform/Terminal/ScrollbackBuffer.h"
#include "Platform/Terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zenquil;

namespace {

// The screen rows' marks, one character a row: 'w' wrapped, '.' not.
std::string wrapMarks(const TerminalEmulator& terminal)
{
    std::string out;
    for (int row = 0; row < terminal.rows(); ++row)
        out += terminal.line(row).wrapped ? 'w' : '.';
    return out;
}

} // namespace

TEST(TerminalWrapMark, MarksTheRowsWhoseTextWentOnToTheNextRow)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::string marks;
    };
    const std::vector<Case> cases{
        {"text past the last column", "0123456789abc", "w..."},
        {"a line wrapped twice", "0123456789abcdefghij0", "ww.."},
        {"a line break at the edge is no wrap", "0123456789\r\nabc", "...."},
        {"a wrap still due is no wrap yet", "0123456789", "...."},
        {"a wide character that does not fit", "012345678\xe4\xb8\xad", "w..."},
        {"autowrap off", "\x1b[?7l0123456789abc", "...."},
        {"written over, the mark stays", "0123456789abc\x1b[1;1Hxyz", "w..."},
        {"characters deleted or inserted, the mark stays", "0123456789abc\x1b[1;1H\x1b[P\x1b[2@", "w..."},
        {"EL to the end ends it", "0123456789abc\x1b[1;5H\x1b[K", "...."},
        {"EL 2 ends it", "0123456789abc\x1b[1;5H\x1b[2K", "...."},
        {"EL 1 keeps it", "0123456789abc\x1b[1;5H\x1b[1K", "w..."},
        {"ECH through the edge ends it", "0123456789abc\x1b[1;5H\x1b[20X", "...."},
        {"ECH short of the edge keeps it", "0123456789abc\x1b[1;5H\x1b[2X", "w..."},
        {"ED 0 ends the rows it reaches", "0123456789abc0123456789\x1b[2;1H\x1b[J", "w..."},
        {"ED 1 ends the rows it erases whole", "0123456789abc0123456789\x1b[2;3H\x1b[1J", ".w.."},
        {"ED 2", "0123456789abc\x1b[2J", "...."},
        {"rows that scroll in are new", "0123456789abc\x1b[1;2r\x1b[2;1H\n\n", "...."},
        {"a row moved by IL keeps its mark", "0123456789abc\x1b[1;1H\x1b[L", ".w.."},
        {"DECALN", "0123456789abc\x1b#8", "...."},
        {"RIS", "0123456789abc\x1b" "c", "...."},
    };
    for (const Case& c : cases) {
        TerminalEmulator terminal(4, 10, 100);
        terminal.write(c.bytes);
        EXPECT_EQ(wrapMarks(terminal), c.marks) << c.name;
    }
}

TEST(TerminalWrapMark, TheScrollbackKeepsTheMark)
{
    TerminalEmulator terminal(2, 10, 100);
    terminal.write("0123456789abc\r\nshort\r\n012345678 xyz\r\nend");
    ASSERT_EQ(terminal.scrollbackSize(), 4);
    EXPECT_TRUE(terminal.line(-4).wrapped);
    EXPECT_FALSE(terminal.line(-3).wrapped);
    EXPECT_EQ(terminal.line(-3).text(), "abc");
    EXPECT_FALSE(terminal.line(-2).wrapped);
    EXPECT_TRUE(terminal.line(-1).wrapped);
    EXPECT_EQ(terminal.line(-1).cell(9).codepoint, U' ') << "the space the line wrapped after is kept";

    // Rows that come back from the scrollback for a taller screen bring their marks.
    terminal.resize(5, 10);
    EXPECT_EQ(wrapMarks(terminal), "..w..");
}

TEST(TerminalWrapMark, AResizeThatCutsARowEndsItsMark)
{
    TerminalEmulator terminal(3, 10, 100);
    terminal.write("0123456789abc\r\n0123456789abc");
    ASSERT_EQ(terminal.scrollbackSize(), 1);
    ASSERT_TRUE(terminal.line(-1).wrapped);
    ASSERT_EQ(wrapMarks(terminal), ".w.");

    terminal.resize(3, 12);
    EXPECT_EQ(wrapMarks(terminal), ".w.") << "wider: the text still runs on into the next row";
    EXPECT_TRUE(terminal.line(-1).wrapped);

    terminal.resize(3, 8);
    EXPECT_EQ(wrapMarks(terminal), "...") << "no reflow: the cut text no longer reaches the next row";
    EXPECT_FALSE(terminal.line(-1).wrapped) << "a scrollback line wider than the screen shows cut";
    terminal.resize(3, 10);
    EXPECT_TRUE(terminal.line(-1).wrapped) << "the scrollback line fits again";
}

TEST(TerminalWrapMark, StoredLinesKeepTheirMarkAndConcealedCells)
{
    ScrollbackBuffer buffer(10);
    TerminalLine line;
    line.cells.resize(4);
    line.cells[0].codepoint = U'a';
    line.cells[1].codepoint = U's';
    line.cells[1].concealed = true;
    line.cells[2].codepoint = U'x';
    line.cells[2].concealed = true;
    line.cells[2].bold = true;
    line.cells[3].codepoint = U'b';
    line.wrapped = true;
    buffer.push(line);
    line.wrapped = false;
    buffer.push(line);

    const TerminalLine first = buffer.line(0);
    EXPECT_TRUE(first.wrapped);
    EXPECT_EQ(first.text(), "asxb") << "concealed characters are kept";
    EXPECT_FALSE(first.cells[0].concealed);
    EXPECT_TRUE(first.cells[1].concealed);
    EXPECT_TRUE(first.cells[2].concealed && first.cells[2].bold);
    EXPECT_FALSE(first.cells[3].concealed);
    EXPECT_FALSE(buffer.line(1).wrapped);
    EXPECT_EQ(buffer.line(1).cells, first.cells);
}
