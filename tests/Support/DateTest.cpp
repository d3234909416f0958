/*
 * Checks a date type that stores a double count of seconds from the start of 2001 in UTC. Values
 * go from Unix seconds, QDateTime and system_clock time points to that count and back, first where
 * the result is exact, then with rounding, and last beyond what the target types can hold.
 */
#include "Support/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zenquil {
namespace {

using namespace std::chrono;

TEST(DateTest, CountsSecondsSince2001)
{
    struct Case {
        double unixSeconds;
        double sinceReference;
    };
    // 978307200 is the Unix time at the start of 2001, so 1797304969.25 becomes 818997769.25. The
    // fractions are exact in binary, which is why the checks can demand equality.
    const std::vector<Case> cases = {
        {978307200.0, 0.0}, {978307200.5, 0.5}, {0.0, -978307200.0}, {1797304969.25, 818997769.25},
    };
    for (const auto& c : cases) {
        const Date d = Date::fromUnixSeconds(c.unixSeconds);
        EXPECT_EQ(d.secondsSinceReference, c.sinceReference) << c.unixSeconds;
        EXPECT_EQ(d.unixSeconds(), c.unixSeconds) << c.unixSeconds;
    }
    EXPECT_EQ(Date::fromQDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)).secondsSinceReference, 0.0);
    EXPECT_EQ(Date{0}.toQDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(DateTest, TimePointsKeepSubMillisecondPrecision)
{
    const auto base = system_clock::time_point(seconds(1797304969));
    for (auto offset : {nanoseconds(0), nanoseconds(1'000), nanoseconds(123'456'789), nanoseconds(999'999'000)}) {
        const auto t = base + duration_cast<system_clock::duration>(offset);
        const Date d = Date::fromTimePoint(t);
        // Near 1.8e9 neighbouring doubles lie about 0.24 µs apart, so a nanosecond offset cannot
        // survive exactly and a microsecond is allowed.
        EXPECT_NEAR(d.unixSeconds() - 1797304969.0, duration<double>(offset).count(), 1e-6) << offset.count();
        // Back to a time point within a microsecond.
        EXPECT_LE(std::abs(duration_cast<nanoseconds>(d.toTimePoint() - t).count()), 1'000) << offset.count();
    }
    // Before 1970 and before 2001.
    for (double s : {-0.25, -1e9 + 0.5, 12.75}) {
        // -1e9 + 0.5 lies before 1970, as it is below -978307200; -0.25 falls just before 2001 and
        // 12.75 just after.
        const Date d{s};
        EXPECT_NEAR(Date::fromTimePoint(d.toTimePoint()).secondsSinceReference, s, 1e-6) << s;
    }
}

TEST(DateTest, OutOfRangeValuesDoNotOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Converting a double that does not fit to an integer is undefined, so values too large or
    // small are clamped to the ends of the range.
    EXPECT_EQ(Date{1e300}.toTimePoint(), system_clock::time_point::max());
    EXPECT_EQ(Date{-1e300}.toTimePoint(), system_clock::time_point::min());
    EXPECT_EQ(Date{inf}.toTimePoint(), system_clock::time_point::max());
    // NaN compares false with both limits, so clamping alone would miss it; it maps to the clock's
    // epoch.
    EXPECT_EQ(Date{std::numeric_limits<double>::quiet_NaN()}.toTimePoint(), system_clock::time_point());
    // QDateTime has an invalid state, so here a value out of range is reported instead of clamped.
    EXPECT_FALSE(Date{1e300}.toQDateTime().isValid());
    EXPECT_FALSE(Date{std::numeric_limits<double>::quiet_NaN()}.toQDateTime().isValid());
    EXPECT_EQ(Date::fromUnixSeconds(1797304969.5).toQDateTime().toMSecsSinceEpoch(), 1797304969500);
}

TEST(DateTest, ArithmeticAndOrder)
{
    const Date a{10.0};
    const Date b = a.addingSeconds(2.5);
    EXPECT_EQ(b.secondsSinceReference, 12.5);
    EXPECT_EQ(b.secondsSince(a), 2.5);
    EXPECT_LT(a, b);
    EXPECT_EQ(a, Date{10.0});
    const double before = Date::fromTimePoint(system_clock::now()).secondsSinceReference;
    const double now = Date::now().secondsSinceReference;
    EXPECT_GE(now, before);
    // A loose bound that tolerates a slow machine but still catches a now() counted from the wrong
    // epoch.
    EXPECT_LT(now - before, 60.0);
}

} // namespace
} // namespace zenquil
