/*
 * Checks the wording of time offsets before and after a fixed moment, so the results do not depend
 * on the clock.
 */
#include "Views/Settings/RelativeTimeFormatter.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(RelativeTimeFormatterTest, UsesTheLargestWholeUnitInBothDirections)
{
    const Date now = Date::fromUnixSeconds(1'800'000'000);
    struct Case {
        double offset;
        const char* phrase;
    };
    // Remainders are dropped, not rounded: 13 days hold one whole week, 7259 seconds are "2 hours
    // ago", and 90 seconds ahead is "in 1 minute".
    const Case cases[] = {
        {0, "now"},
        {-0.4, "now"},
        {-1, "1 second ago"},
        {-59, "59 seconds ago"},
        {-60, "1 minute ago"},
        {-2 * 3600 - 59, "2 hours ago"},
        {-86400, "1 day ago"},
        {-13 * 86400, "1 week ago"},
        {-45 * 86400, "1 month ago"},
        {-800 * 86400, "2 years ago"},
        {90, "in 1 minute"},
        {3 * 86400, "in 3 days"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelativeTimeFormatter::phrase(now.addingSeconds(c.offset), now), c.phrase) << c.offset;
}

} // namespace
} // namespace zenquil
