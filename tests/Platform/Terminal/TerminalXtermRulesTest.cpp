#include "Platform/Terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using namespace zenquil;

namespace {

QString rowsJoined(const TerminalEmulator& terminal)
{
    QStringList lines;
    for (int row = 0; row < terminal.rows(); ++row)
        lines << terminal.line(row).text();
    return lines.join(QLatin1Char('|'));
}

} // namespace

TEST(TerminalConcealed, SgrEightConcealsUntilTwentyEightOrZero)
{
    TerminalEmulator terminal(2, 20, 100);
    terminal.write("a\x1b[8mbc\x1b[28md\x1b[8;1me\x1b[0mf\x1b[8mg\x1b[mh");
    std::string concealed;
    for (int column = 0; column < 8; ++column)
        concealed += terminal.cell(0, column).concealed ? 'c' : '.';
    EXPECT_EQ(concealed, ".cc.c.c.");
    EXPECT_EQ(terminal.line(0).text(), "abcdefgh") << "the characters stay, as xterm keeps them for a selection";

    QByteArray answer;
    terminal.onOutput = [&](QByteArrayView bytes) { answer += bytes.toByteArray(); };
    terminal.write("\x1b[8;4m\x1bP$qm\x1b\\");
    EXPECT_EQ(answer, "\x1bP1$r0;4;8m\x1b\\");
}

TEST(TerminalConcealed, TheScrollbackKeepsConcealedCells)
{
    TerminalEmulator terminal(2, 10, 100);
    terminal.write("x\x1b[8mpw\x1b[m\r\nnext\r\nmore");
    ASSERT_EQ(terminal.scrollbackSize(), 1);
    const TerminalLine line = terminal.line(-1);
    EXPECT_FALSE(line.cell(0).concealed);
    EXPECT_TRUE(line.cell(1).concealed);
    EXPECT_TRUE(line.cell(2).concealed);
    // And a taller screen takes it back as it was.
    terminal.resize(3, 10);
    EXPECT_TRUE(terminal.cell(0, 1).concealed);
    EXPECT_FALSE(terminal.cell(0, 0).concealed);
}

TEST(TerminalResize, ANarrowerScreenKeepsAWrapThatIsDue)
{
    struct Case {
        const char* name;
        int columns;
        QString text;
    };
    const std::vector<Case> cases{
        {"narrower", 6, "012345|X"},
        {"wider", 14, "0123456789|X"},
    };
    for (const Case& c : cases) {
        TerminalEmulator terminal(3, 10, 0);
        terminal.write("0123456789");
        terminal.resize(3, c.columns);
        terminal.write("X");
        EXPECT_EQ(rowsJoined(terminal), c.text + "|") << c.name;
    }
}

TEST(TerminalResize, AShorterAlternateScreenKeepsTheCursorsRows)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int rows;
        QString text;
        int cursorRow;
    };
    const std::vector<Case> cases{
        {"the cursor on the last row", "1\r\n2\r\n3\r\n4\r\n5\r\n6", 3, "4|5|6", 2},
        {"rows below the cursor go first", "1\r\n2\r\n3\r\n4", 3, "2|3|4", 2},
        {"the cursor near the top", "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;1H", 3, "1|2|3", 1},
    };
    for (const Case& c : cases) {
        TerminalEmulator terminal(6, 10, 100);
        terminal.write("main\x1b[?1049h\x1b[H");
        terminal.write(c.bytes);
        terminal.resize(c.rows, 10);
        EXPECT_EQ(rowsJoined(terminal), c.text) << c.name;
        EXPECT_EQ(terminal.cursor().row, c.cursorRow) << c.name;
        EXPECT_EQ(terminal.scrollbackSize(), 0) << c.name << ": the alternate screen has no scrollback";
    }
}

TEST(TerminalAltKeys, AltWithACharacterFollowsTheFlagsTheProgramSet)
{
    struct Case {
        const char* name;
        QByteArray setup;
        char32_t character;
        QByteArray bytes;
    };
    const std::vector<Case> cases{
        {"a Cyrillic letter, as xterm's metaSendsEscape", "", U'\u0436', "\x1b\xd0\xb6"},
        {"a Latin letter with an accent", "", U'\u00e9', "\x1b\xc3\xa9"},
        {"an ASCII letter, as always", "", U'b', "\x1b" "b"},
        {"under disambiguate", "\x1b[>1u", U'\u0436', "\x1b[1078;3u"},
        {"under disambiguate, an ASCII letter", "\x1b[>1u", U'b', "\x1b[98;3u"},
        {"under flags that do not tell Alt apart", "\x1b[>4u", U'\u00e9', "\x1b\xc3\xa9"},
        {"after the program popped its flags", "\x1b[>1u\x1b[<u", U'\u0436', "\x1b\xd0\xb6"},
    };
    for (const Case& c : cases) {
        TerminalEmulator terminal(2, 10, 0);
        terminal.write(c.setup);
        QByteArray sent;
        terminal.onOutput = [&](QByteArrayView bytes) { sent += bytes.toByteArray(); };
        terminal.sendCharacter(c.character, TerminalModifier::Alt);
        EXPECT_EQ(sent.toHex(' '), c.bytes.toHex(' ')) << c.name;
    }
}
