/*
 * Checks a scrollback limit as a value and in its JSON form. In memory a finite limit keeps the
 * exact count it was given, and the bounds of 100 and 50000 are applied when the effective count
 * is taken, when it is written and when it is read. Two helpers wrap the JSON decoder and writer,
 * so the tables can pair texts with limits directly.
 */
#include "Models/ScrollbackLimit.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

namespace zenquil {
namespace {

// Holds the outcome of one decode: a value on success, or an error on failure.
struct DecodedLimit {
    std::optional<ScrollbackLimit> value;
    std::optional<DecodeError> error;
};

DecodedLimit decodeLimit(const char* json)
{
    const std::optional<QJsonValue> parsed = JsonReader::parse(QByteArray(json));
    // Bad test JSON is reported here as a failure of its own, and the empty result keeps the
    // optional from being dereferenced.
    if (!parsed) {
        ADD_FAILURE() << "test JSON does not parse: " << json;
        return {};
    }
    JsonDecoder decoder(*parsed);
    DecodedLimit d;
    d.value = ScrollbackLimit::fromJson(decoder);
    // The error is read after fromJson, because the decoder collects it during the decode.
    d.error = decoder.error();
    return d;
}

// Also labels failures in the bounds test. Writing clamps, so the label for finite(99) shows 100
// lines, not 99.
std::string encodeLimit(const ScrollbackLimit& limit)
{
    JsonWriter writer;
    limit.writeJson(writer);
    return writer.take().toStdString();
}

TEST(ScrollbackLimitTest, EffectiveLinesStayWithinTheBounds)
{
    struct Case {
        ScrollbackLimit limit;
        qint64 effective;
    };
    // Both bounds are inclusive: 100 and 50000 stay as they are, while 99 rises to 100 and 50001
    // drops to 50000. The extremes of the 64-bit range end at the bounds too, without overflow.
    const std::vector<Case> cases = {
        {ScrollbackLimit::unlimited(), 50000},
        {ScrollbackLimit::finite(5000), 5000},
        {ScrollbackLimit::finite(100), 100},
        {ScrollbackLimit::finite(99), 100},
        {ScrollbackLimit::finite(0), 100},
        {ScrollbackLimit::finite(-20), 100},
        {ScrollbackLimit::finite(50000), 50000},
        {ScrollbackLimit::finite(50001), 50000},
        {ScrollbackLimit::finite(std::numeric_limits<qint64>::max()), 50000},
        {ScrollbackLimit::finite(std::numeric_limits<qint64>::min()), 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.limit.effectiveLines(), c.effective) << encodeLimit(c.limit);
}

TEST(ScrollbackLimitTest, EqualityComparesTheStoredCountExactly)
{
    EXPECT_EQ(ScrollbackLimit::finite(50), ScrollbackLimit::finite(50));
    EXPECT_NE(ScrollbackLimit::finite(50), ScrollbackLimit::finite(100));
    // A finite 60000 and unlimited both give 50000 effective lines, yet they are different limits.
    // Comparing effective counts is therefore no substitute for comparing limits.
    EXPECT_NE(ScrollbackLimit::finite(60000), ScrollbackLimit::unlimited());
    EXPECT_EQ(ScrollbackLimit::finite(60000).effectiveLines(), ScrollbackLimit::unlimited().effectiveLines());
    EXPECT_EQ(ScrollbackLimit::unlimited(), ScrollbackLimit::unlimited());
    // The accessor returns the count as given, below the lower bound here, and nothing for an
    // unlimited limit.
    EXPECT_EQ(ScrollbackLimit::finite(20).finiteLines(), 20);
    EXPECT_FALSE(ScrollbackLimit::unlimited().finiteLines());
    EXPECT_EQ(ScrollbackLimit(), ScrollbackLimit::finite(5000));
}

TEST(ScrollbackLimitTest, WritingClampsTheCount)
{
    struct Case {
        ScrollbackLimit limit;
        const char* json;
    };
    // Only the finite mode has a lines key. A count outside the bounds does not survive a round
    // trip: 20 is written as 100 and would be read back as 100.
    const std::vector<Case> cases = {
        {ScrollbackLimit::unlimited(), R"({"mode":"unlimited"})"},
        {ScrollbackLimit::finite(5000), R"({"mode":"finite","lines":5000})"},
        {ScrollbackLimit::finite(20), R"({"mode":"finite","lines":100})"},
        {ScrollbackLimit::finite(999999), R"({"mode":"finite","lines":50000})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeLimit(c.limit), c.json);
}

TEST(ScrollbackLimitTest, ReadingClampsTheCount)
{
    struct Case {
        const char* json;
        ScrollbackLimit expected;
    };
    // Counts out of range are clamped rather than refused, so -3 reads as 100. A whole number
    // written as 2500.0 is accepted, and the order of the keys does not matter. In unlimited mode
    // the lines member is not looked at, so even a string there does no harm.
    const std::vector<Case> cases = {
        {R"({"mode":"finite","lines":5000})", ScrollbackLimit::finite(5000)},
        {R"({"mode":"finite","lines":10})", ScrollbackLimit::finite(100)},
        {R"({"mode":"finite","lines":-3})", ScrollbackLimit::finite(100)},
        {R"({"mode":"finite","lines":999999})", ScrollbackLimit::finite(50000)},
        {R"({"mode":"finite","lines":2500.0})", ScrollbackLimit::finite(2500)},
        {R"({"lines":300,"mode":"finite"})", ScrollbackLimit::finite(300)},
        {R"({"mode":"unlimited"})", ScrollbackLimit::unlimited()},
        {R"({"mode":"unlimited","lines":7})", ScrollbackLimit::unlimited()},
        {R"({"mode":"unlimited","lines":"many"})", ScrollbackLimit::unlimited()},
    };
    for (const Case& c : cases) {
        const DecodedLimit d = decodeLimit(c.json);
        // Stops at the first text that fails to decode, since the next check dereferences the
        // value.
        ASSERT_TRUE(d.value) << c.json << ": " << (d.error ? d.error->message().toStdString() : std::string());
        EXPECT_EQ(*d.value, c.expected) << c.json;
    }
    // The ignored count is not remembered, so writing the limit again drops the lines key.
    EXPECT_EQ(encodeLimit(*decodeLimit(R"({"mode":"unlimited","lines":7})").value), R"({"mode":"unlimited"})");
}

TEST(ScrollbackLimitTest, ReadingFailures)
{
    using Kind = DecodeError::Kind;
    struct Case {
        const char* json;
        Kind kind;
        const char* path;
    };
    // A missing key and a null one are told apart by kind. Mode names are matched exactly, so
    // "Finite" is refused. Both 12.5 and 1e30 are numbers that do not fit a 64-bit integer, hence
    // DataCorrupted, whereas the string "5000" is a TypeMismatch. An array in place of the object
    // fails at the root, where the path is empty.
    const std::vector<Case> cases = {
        {R"({"lines":5000})", Kind::KeyNotFound, "mode"},
        {R"({"mode":null,"lines":5000})", Kind::ValueNotFound, "mode"},
        {R"({"mode":"Finite","lines":5000})", Kind::DataCorrupted, "mode"},
        {R"({"mode":"infinite"})", Kind::DataCorrupted, "mode"},
        {R"({"mode":1,"lines":5000})", Kind::TypeMismatch, "mode"},
        {R"({"mode":"finite"})", Kind::KeyNotFound, "lines"},
        {R"({"mode":"finite","lines":"5000"})", Kind::TypeMismatch, "lines"},
        {R"({"mode":"finite","lines":12.5})", Kind::DataCorrupted, "lines"},
        {R"({"mode":"finite","lines":1e30})", Kind::DataCorrupted, "lines"},
        {R"(["finite",5000])", Kind::TypeMismatch, ""},
    };
    for (const Case& c : cases) {
        const DecodedLimit d = decodeLimit(c.json);
        EXPECT_FALSE(d.value) << c.json;
        // Must hold before the kind and path are read, because both come from the optional error.
        ASSERT_TRUE(d.error) << c.json;
        EXPECT_EQ(d.error->kind, c.kind) << c.json;
        EXPECT_EQ(d.error->path.toStdString(), c.path) << c.json;
    }
}

} // namespace
} // namespace zenquil
