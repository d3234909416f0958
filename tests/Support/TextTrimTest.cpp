/*
 * Checks two ways of trimming and the character classes they correspond to. spacesAndTabs() strips
 * the tab and the Unicode space separators, while whitespaceAndNewlines() strips line breaks as
 * well. The first test compares whole strings; the other two compare the classes with fixed lists
 * over a whole range of code points, so an extra character is caught as well as a missing one.
 */
#include "Support/TextTrim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zenquil {
namespace {

// The cases spell characters as UTF-8 bytes. Read as Latin-1, the bytes C2 A0 would become two
// characters instead of U+00A0.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(TextTrimTest, TrimsOnlyTheirOwnSetAtBothEnds)
{
    struct Case {
        QString input;
        QString spacesAndTabs;
        QString whitespaceAndNewlines;
    };
    // Trimming stops at the first character outside the set. In " \n x \n " spacesAndTabs()
    // removes only the outermost spaces, because the newlines shield the inner ones.
    const std::vector<Case> cases = {
        {u(""), u(""), u("")},
        {u("   "), u(""), u("")},
        {u("plain"), u("plain"), u("plain")},
        {u(" \ta b\t "), u("a b"), u("a b")},
        {u("\xC2\xA0" "x" "\xE3\x80\x80"), u("x"), u("x")},          // U+00A0, U+3000
        {u("\xE1\x9A\x80" "x" "\xE2\x80\x8A"), u("x"), u("x")},       // U+1680, U+200A
        {u("\xE2\x80\xAF" "x" "\xE2\x81\x9F"), u("x"), u("x")},       // U+202F, U+205F
        {u("\nx\n"), u("\nx\n"), u("x")},
        {u("\r\nx\r\n"), u("\r\nx\r\n"), u("x")},
        {u("\vx\f"), u("\vx\f"), u("x")},
        {u("\xC2\x85" "x" "\xC2\x85"), u("\xC2\x85" "x" "\xC2\x85"), u("x")},             // U+0085
        {u("\xE2\x80\xA8" "x" "\xE2\x80\xA9"), u("\xE2\x80\xA8" "x" "\xE2\x80\xA9"), u("x")}, // U+2028/9
        {u(" \n x \n "), u("\n x \n"), u("x")},
        {u("\t\xE2\x80\xA8 x"), u("\xE2\x80\xA8 x"), u("x")},
        // Interior characters stay untouched.
        {u(" a \n\t\xC2\xA0 b "), u("a \n\t\xC2\xA0 b"), u("a \n\t\xC2\xA0 b")},
        // Not white space: zero-width space, BOM, Mongolian vowel separator, astral letters.
        {u("\xE2\x80\x8B" "x" "\xEF\xBB\xBF"), u("\xE2\x80\x8B" "x" "\xEF\xBB\xBF"), u("\xE2\x80\x8B" "x" "\xEF\xBB\xBF")},
        {u("\xE1\xA0\x8E" "x"), u("\xE1\xA0\x8E" "x"), u("\xE1\xA0\x8E" "x")},
        {u(" \xF0\x9F\x98\x80 "), u("\xF0\x9F\x98\x80"), u("\xF0\x9F\x98\x80")},
        {u("\x01x\x1f"), u("\x01x\x1f"), u("\x01x\x1f")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextTrim::spacesAndTabs(c.input), c.spacesAndTabs) << c.input.toStdString();
        EXPECT_EQ(TextTrim::whitespaceAndNewlines(c.input), c.whitespaceAndNewlines) << c.input.toStdString();
    }
}

TEST(TextTrimTest, CharacterClassesMatchUnicode)
{
    // Every Unicode White_Space code point, and which of them are Zs (or the tab).
    struct Case {
        char32_t c;
        bool spaceOrTab;
    };
    // 25 code points: 18 that count as space or tab, and the 7 line breaks.
    const std::vector<Case> whiteSpace = {
        {0x09, true},    {0x0A, false},   {0x0B, false},   {0x0C, false},   {0x0D, false},  {0x20, true},
        {0x85, false},   {0xA0, true},    {0x1680, true},  {0x2000, true},  {0x2001, true}, {0x2002, true},
        {0x2003, true},  {0x2004, true},  {0x2005, true},  {0x2006, true},  {0x2007, true}, {0x2008, true},
        {0x2009, true},  {0x200A, true},  {0x2028, false}, {0x2029, false}, {0x202F, true}, {0x205F, true},
        {0x3000, true},
    };
    for (const auto& c : whiteSpace) {
        EXPECT_TRUE(TextTrim::isWhitespaceOrNewline(c.c)) << std::hex << uint32_t(c.c);
        EXPECT_EQ(TextTrim::isSpaceOrTab(c.c), c.spaceOrTab) << std::hex << uint32_t(c.c);
    }
    // Nothing else is white space anywhere in the code space.
    int count = 0;
    // Runs to the last Unicode code point, with the surrogate range included as plain numbers.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (TextTrim::isWhitespaceOrNewline(c))
            ++count;
        // Together with the count below, this also bounds isSpaceOrTab(): a match outside the
        // table would either fail here or raise the count above 25.
        if (TextTrim::isSpaceOrTab(c)) {
            EXPECT_TRUE(TextTrim::isWhitespaceOrNewline(c)) << std::hex << uint32_t(c);
        }
    }
    EXPECT_EQ(count, int(whiteSpace.size()));
}

TEST(TextTrimTest, LineBreaksAreTheSevenUnicodeOnes)
{
    const std::vector<char16_t> lineBreaks = {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029};
    // One UTF-16 unit is all that isLineBreak() receives, so the range ends at 0xFFFF. The counter
    // is wider on purpose: a char16_t would wrap to 0 and the loop would never end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const bool expected = std::find(lineBreaks.begin(), lineBreaks.end(), char16_t(c)) != lineBreaks.end();
        EXPECT_EQ(TextTrim::isLineBreak(QChar(char16_t(c))), expected) << std::hex << uint32_t(c);
    }
}

} // namespace
} // namespace zenquil
