#include "Support/Iso8601.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace zenquil {
namespace {

TEST(Iso8601Test, AcceptsZuluAndOffsetsAsTheRightInstant)
{
    struct Case {
        const char* text;
        qint64 unixSeconds;
    };
    const std::vector<Case> cases = {
        {"1970-01-01T00:00:00Z", 0},
        {"2001-01-01T00:00:00Z", 978307200},
        {"2026-12-15T03:22:49Z", 1797304969},
        {"2026-12-15T05:22:49+02:00", 1797304969},
        {"2026-12-14T22:52:49-04:30", 1797304969},
        {"2026-12-15T03:22:49+00:00", 1797304969},
        {"2026-12-15T03:22:49-00:00", 1797304969},
        {"2000-01-01T00:00:00+23:59", 946684800 - (23 * 3600 + 59 * 60)},
        {"2000-01-01T00:00:00-23:59", 946684800 + (23 * 3600 + 59 * 60)},
        {"2024-02-29T23:59:59Z", 1709251199},   // leap year
        {"2000-02-29T12:00:00Z", 951825600},    // divisible by 400
        {"1969-12-31T23:59:59Z", -1},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const auto t = Iso8601::parse(text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(t->toSecsSinceEpoch(), c.unixSeconds) << c.text;
        EXPECT_EQ(t->timeSpec(), Qt::UTC) << c.text;
        const auto d = Iso8601::parseDate(text);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->unixSeconds(), double(c.unixSeconds)) << c.text;
    }
}

TEST(Iso8601Test, RejectsAnythingButTheStrictForm)
{
    const char* const cases[] = {
        "",
        "2026-12-15",                 // date only
        "2026-12-15T03:22:49",        // no zone
        "2026-12-15T03:22:49.5Z",     // fraction
        "2026-12-15T03:22:49.000Z",
        "2026-12-15t03:22:49Z",       // lower-case t
        "2026-12-15T03:22:49z",       // lower-case z
        "2026-12-15 03:22:49Z",
        "2026-12-15T24:00:00Z",
        "2026-12-15T23:60:00Z",
        "2026-12-15T23:59:60Z",
        "2026-13-01T00:00:00Z",
        "2026-00-01T00:00:00Z",
        "2026-01-00T00:00:00Z",
        "2026-01-32T00:00:00Z",
        "2026-02-30T00:00:00Z",
        "2026-02-29T00:00:00Z",       // not a leap year
        "1900-02-29T00:00:00Z",       // divisible by 100 only
        "2026-04-31T00:00:00Z",
        "2026-12-15T03:22:49+24:00",
        "2026-12-15T03:22:49+01:60",
        "2026-12-15T03:22:49+0100",
        "2026-12-15T03:22:49+01",
        "2026-12-15T03:22:49 +01:00",
        "2026-12-15T03:22:49*01:00",
        "2026-12-15T03:22:49ZZ",
        " 2026-12-15T03:22:49Z",
        "2026-12-15T03:22:49Z ",
        "2026-12-15T03:22:49Z\n",
        "+2026-12-15T03:22:49Z",
        "26-12-15T03:22:49Z",
        "2026/12/15T03:22:49Z",
        "2026-12-15T03-22-49Z",
        "2026-1a-15T03:22:49Z",
        "2026-12-15T03:22:49+01:00Z",
        "0000-01-01T00:00:00Z",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(Iso8601::parse(QString::fromLatin1(text)).has_value()) << text;
        EXPECT_FALSE(Iso8601::parseDate(QString::fromLatin1(text)).has_value()) << text;
    }
    // Digits from other scripts are no digits here.
    EXPECT_FALSE(Iso8601::parse(QString::fromUtf8("\xD9\xA2" "026-12-15T03:22:49Z")).has_value());
}

TEST(Iso8601Test, FormatsUtcWholeSeconds)
{
    struct Case {
        QDateTime time;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {QDateTime::fromSecsSinceEpoch(1797304969, Qt::UTC), "2026-12-15T03:22:49Z"},
        {QDateTime::fromMSecsSinceEpoch(1797304969999, Qt::UTC), "2026-12-15T03:22:49Z"},
        {QDateTime::fromSecsSinceEpoch(1797304969, QTimeZone(3600 * 5)), "2026-12-15T03:22:49Z"},
        {QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "1970-01-01T00:00:00Z"},
        {QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC), "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Iso8601::format(c.time), QString::fromLatin1(c.expected)) << c.expected;

    struct DateCase {
        Date date;
        const char* expected;
    };
    const std::vector<DateCase> dates = {
        {Date{0.0}, "2001-01-01T00:00:00Z"},
        {Date{0.999}, "2001-01-01T00:00:00Z"},
        {Date::fromUnixSeconds(1797304969.75), "2026-12-15T03:22:49Z"},
        {Date{-0.25}, "2000-12-31T23:59:59Z"},
        {Date::fromUnixSeconds(-1.5), "1969-12-31T23:59:58Z"},
    };
    for (const auto& c : dates)
        EXPECT_EQ(Iso8601::format(c.date), QString::fromLatin1(c.expected)) << c.expected;
    EXPECT_TRUE(Iso8601::format(Date{std::numeric_limits<double>::quiet_NaN()}).isEmpty());
    EXPECT_TRUE(Iso8601::format(Date{1e300}).isEmpty());
}

TEST(Iso8601Test, FormatThenParseKeepsTheInstant)
{
    for (qint64 s : {qint64(0), qint64(978307200), qint64(1797304969), qint64(-86401), qint64(4102444800)}) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(s, Qt::UTC);
        const auto back = Iso8601::parse(Iso8601::format(t));
        ASSERT_TRUE(back) << s;
        EXPECT_EQ(*back, t) << s;
    }
}

} // namespace
} // namespace zenquil
