/*
 * Feeds single JSON lines to TraceSpanLine and checks which ones become spans, which become
 * metadata and which give nothing. Time values are tested first, by placing the same raw JSON
 * value in both time fields. Whole lines follow, with optional fields missing, wrong types and
 * text that is not a span. Metadata lines go through a separate function, and neither function
 * accepts the other's lines.
 */
#include "Platform/Tracing/TraceSpanLine.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zenquil;

namespace {

// The times are inserted without quotes, so a case can pass any JSON value, such as null or
// "\"42\"", and not just numbers.
QString spanWithTimes(const char* start, const char* end)
{
    return QStringLiteral(R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":%1,"endEpochMs":%2})")
        .arg(QLatin1String(start), QLatin1String(end));
}

TEST(TraceSpanLineTest, TimesAreWholeNumbersInRangeOrTruncatedFractions)
{
    struct Case {
        const char* json;
        std::optional<qint64> value;
    };
    // Fractions are cut toward zero, so -2.9 gives -2. Both ends of the 64-bit range are kept
    // exactly, which a conversion through double could not do for 9223372036854775807. One more
    // than that gives no span at all.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"2.9", 2},
        {"-2.9", -2},
        {"1.7e3", 1700},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"1e300", std::nullopt},
        {"\"42\"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto span = TraceSpanLine::decode(spanWithTimes(c.json, c.json));
        ASSERT_EQ(span.has_value(), c.value.has_value());
        if (span) {
            EXPECT_EQ(span->startEpochMs, *c.value);
            // Start and end hold the same value, so the difference is 0 even at the limits of the
            // range.
            EXPECT_EQ(span->elapsedMs, 0);
        }
    }
}

TEST(TraceSpanLineTest, DecodesWhatTheExporterWritesAndNothingElse)
{
    struct Case {
        const char* why;
        QString line;
        bool decodes;
        // Compared only when the line decodes; the 0 in the rejected cases is a filler.
        std::optional<qint64> elapsedMs;
        std::optional<qint64> writtenDurationMs;
        SpanAttributes attributes;
        std::optional<QString> parent;
    };
    // The elapsed time comes from the two timestamps and the written duration is kept beside it:
    // the full line has 15 - 10 = 5 against a written 4. A difference too large for 64 bits, such
    // as 18000000000000000000, leaves elapsedMs without a value, and the line is then accepted
    // only if it has a written duration.
    const Case cases[] = {
        {"a full line", R"({"attributes":{"k":"v"},"durationMs":4,"endEpochMs":15,"name":"n","parentSpanId":"p","spanId":"s","startEpochMs":10,"traceId":"t"})",
         true, 5, 4, {{"k", "v"}}, QString("p")},
        {"no duration, attributes or parent", spanWithTimes("10", "12"), true, 2, std::nullopt, {}, std::nullopt},
        {"an attribute that is no string empties the map",
         R"({"attributes":{"k":"v","n":1},"endEpochMs":1,"name":"n","spanId":"s","startEpochMs":1,"traceId":"t"})", true, 0, std::nullopt, {}, std::nullopt},
        {"a time difference beyond 64 bits", spanWithTimes("-9223372036854775808", "9223372036854775807"), false, 0, std::nullopt, {}, std::nullopt},
        {"a time difference beyond 64 bits with a written duration",
         R"({"durationMs":1,"endEpochMs":9000000000000000000,"name":"n","spanId":"s","startEpochMs":-9000000000000000000,"traceId":"t"})",
         true, std::nullopt, 1, {}, std::nullopt},
        {"a name of another type", R"({"name":1,"traceId":"t","spanId":"s","startEpochMs":1,"endEpochMs":1})", false, 0, std::nullopt, {}, std::nullopt},
        {"no span id", R"({"name":"n","traceId":"t","startEpochMs":1,"endEpochMs":1})", false, 0, std::nullopt, {}, std::nullopt},
        {"a metadata line", R"({"_type":"metadata","name":"n","traceId":"t","spanId":"s","startEpochMs":1,"endEpochMs":1})", false, 0, std::nullopt, {}, std::nullopt},
        {"the trimmer's marker", "--- [truncated older trace entries] ---", false, 0, std::nullopt, {}, std::nullopt},
        {"a partly written line", R"({"name":"n","traceId":"t","spanId")", false, 0, std::nullopt, {}, std::nullopt},
        {"not an object", "[1]", false, 0, std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto span = TraceSpanLine::decode(c.line);
        ASSERT_EQ(span.has_value(), c.decodes);
        if (!span)
            continue;
        EXPECT_EQ(span->elapsedMs, c.elapsedMs);
        EXPECT_EQ(span->writtenDurationMs, c.writtenDurationMs);
        EXPECT_EQ(span->attributes, c.attributes);
        EXPECT_EQ(span->parentSpanId, c.parent);
    }
}

TEST(TraceSpanLineTest, MetadataIsTheStringMembersOfAMetadataLineOnly)
{
    // The numeric count is left out because it is not a string, while _type itself stays in the
    // map.
    EXPECT_EQ(TraceSpanLine::metadata(QStringLiteral(R"({"_type":"metadata","paneId":"p","count":3})")),
              (QHash<QString, QString>{{"_type", "metadata"}, {"paneId", "p"}}));
    EXPECT_FALSE(TraceSpanLine::metadata(spanWithTimes("1", "1")));
    EXPECT_FALSE(TraceSpanLine::metadata(QStringLiteral(R"({"_type":"other","paneId":"p"})")));
    EXPECT_FALSE(TraceSpanLine::metadata(QStringLiteral(R"({"_type":"metadata")")));
}

} // namespace
