/*
 * Checks how typed text becomes a line count and how an optional limit falls back to another one.
 * Parsing is strict and does not clamp, so negative and very large counts come through unchanged
 * as long as they fit in 64 bits. The bounds of 100 and 50000 lines apply only when the effective
 * count is asked for.
 */
#include "Models/ScrollbackLimit.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zenquil {
namespace {

TEST(ScrollbackLimitParseTest, ReadsOnlyWholeSignedDecimalIntegersWithinSixtyFourBits)
{
    struct Case {
        QString text;
        std::optional<qint64> lines;
    };
    // One leading sign and leading zeros are accepted, so "007" gives 7. Both ends of the 64-bit
    // range parse, and one step beyond either gives no value instead of wrapping. Spaces,
    // separators, fractions and digits outside ASCII are refused.
    const std::vector<Case> cases = {
        {"5000", 5000},
        {"0", 0},
        {"+300", 300},
        {"-5", -5},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {" 500", std::nullopt},
        {"500 ", std::nullopt},
        {"1,000", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {QString::fromUtf8("\xd9\xa5"), std::nullopt}, // ARABIC-INDIC DIGIT FIVE
        {QString::fromUtf8("\xef\xbc\x95"), std::nullopt}, // FULLWIDTH DIGIT FIVE
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollbackLimit::parseLineCount(c.text), c.lines) << c.text.toStdString();
}

TEST(ScrollbackLimitParseTest, AnAbsentLimitCountsAsItsFallback)
{
    struct Case {
        std::optional<ScrollbackLimit> limit;
        ScrollbackLimit fallback;
        qint64 effective;
    };
    // The fallback is bounded like a limit that is set: finite 20 counts as 100, and unlimited
    // counts as 50000. A limit that is present wins, whatever the fallback holds.
    const std::vector<Case> cases = {
        {std::nullopt, ScrollbackLimit::finite(5000), 5000},
        {std::nullopt, ScrollbackLimit::finite(20), 100},
        {std::nullopt, ScrollbackLimit::unlimited(), 50000},
        {ScrollbackLimit::finite(10000), ScrollbackLimit::finite(5000), 10000},
        {ScrollbackLimit::finite(70000), ScrollbackLimit::finite(5000), 50000},
        {ScrollbackLimit::unlimited(), ScrollbackLimit::finite(200), 50000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollbackLimit::effectiveLines(c.limit, c.fallback), c.effective);
}

} // namespace
} // namespace zenquil
