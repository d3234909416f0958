#include "Support/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zenquil {
namespace {

struct ParseCase {
    const char* text;
    QJsonValue expected;
};

TEST(JsonReaderTest, ParsesBareValuesAndContainers)
{
    const std::vector<ParseCase> cases = {
        {"true", QJsonValue(true)},
        {"false", QJsonValue(false)},
        {"\"develop\"", QJsonValue(QStringLiteral("develop"))},
        {"42", QJsonValue(42)},
        {"-1.5", QJsonValue(-1.5)},
        {"null", QJsonValue(QJsonValue::Null)},
        {"  \"padded\"\n", QJsonValue(QStringLiteral("padded"))},
        {"{\"a\":[1,{\"b\":null}]}",
         QJsonObject{{"a", QJsonArray{1, QJsonObject{{"b", QJsonValue(QJsonValue::Null)}}}}}},
        {"[]", QJsonArray()},
    };
    for (const auto& c : cases) {
        QString error;
        const auto v = JsonReader::parse(QByteArray(c.text), &error);
        ASSERT_TRUE(v.has_value()) << c.text << ": " << error.toStdString();
        EXPECT_EQ(*v, c.expected) << c.text;
        EXPECT_EQ(v->type(), c.expected.type()) << c.text;
    }
}

TEST(JsonReaderTest, RejectsMalformedOrSeveralValuesWithAMessage)
{
    const char* const cases[] = {
        "", "   ", "1 2", "1,2", "tru", "{", "\"open", "1]", "[1]]", "[1],[2]", "{}{}", "],[", "{\"a\":}",
        "nan", "'single'", "01x",
    };
    for (const char* text : cases) {
        QString error;
        EXPECT_FALSE(JsonReader::parse(QByteArray(text), &error).has_value()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(JsonReaderTest, ContainerParsersAcceptOnlyTheirContainer)
{
    struct Case {
        const char* text;
        bool isObject;
        bool isArray;
    };
    const std::vector<Case> cases = {
        {"{\"a\":1}", true, false}, {"[1,2]", false, true}, {"true", false, false},
        {"\"x\"", false, false},    {"7", false, false},    {"null", false, false},
        {"{", false, false},        {"", false, false},
    };
    for (const auto& c : cases) {
        QString objectError, arrayError;
        EXPECT_EQ(JsonReader::parseObject(c.text, &objectError).has_value(), c.isObject) << c.text;
        EXPECT_EQ(JsonReader::parseArray(c.text, &arrayError).has_value(), c.isArray) << c.text;
        EXPECT_EQ(objectError.isEmpty(), c.isObject) << c.text;
        EXPECT_EQ(arrayError.isEmpty(), c.isArray) << c.text;
    }
    EXPECT_EQ(JsonReader::parseObject("{\"a\":1}")->value("a").toInt(), 1);
    EXPECT_EQ(JsonReader::parseArray("[1,2]")->size(), 2);
}

// Values are counted as the parse would build them, never fewer; separators inside strings
// are no values.
TEST(JsonReaderTest, CountsValuesWithoutParsingAndRefusesTooManyBeforeBuilding)
{
    const struct {
        const char* text;
        qsizetype values;
    } cases[] = {
        {"0", 1},
        {"  \"a\"  ", 1},
        {"[0,0,0]", 4},
        {"{\"a\":1,\"b\":[true,null]}", 7},
        {"\"[,:{\"", 1},
        {"[\"\\\"\",\",\"]", 3},
        {"[[[[]]]]", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonReader::countValues(QByteArray(c.text), 1000), c.values) << c.text;
        EXPECT_TRUE(JsonReader::parseBounded(QByteArray(c.text), c.values).has_value()) << c.text;
        QString error;
        if (c.values > 1) {
            EXPECT_FALSE(JsonReader::parseBounded(QByteArray(c.text), c.values - 1, &error).has_value()) << c.text;
            EXPECT_EQ(error, "The document holds too many values.") << c.text;
        }
    }
    // The count stops once past the limit.
    QByteArray zeros = "[0";
    for (int i = 0; i < 100000; ++i)
        zeros += ",0";
    zeros += ']';
    EXPECT_EQ(JsonReader::countValues(zeros, 10), 11);
    EXPECT_FALSE(JsonReader::parseBounded(zeros, 1000).has_value());
    EXPECT_TRUE(JsonReader::parseBounded(zeros, 200000).has_value());
    // Malformed text still fails as the parse fails it.
    EXPECT_FALSE(JsonReader::parseBounded("[1,", 100).has_value());
}

TEST(JsonReaderTest, ParseErrorsNeverQuoteTheInput)
{
    const char* const texts[] = {
        "{\"token\":\"sk-ant-Secret9876\"",   "{\"token\":\"sk-ant-Secret9876\" x}",
        "[\"sk-ant-Secret9876\",]",           "\"sk-ant-Secret9876",
        "sk-ant-Secret9876",                  "\"sk-ant-Secret9876\" \"sk-ant-Secret9876\"",
        "[\"sk-ant-Secret9876\"]",            "{\"sk-ant-Secret9876\":1}",
    };
    for (const char* text : texts) {
        QString e1, e2, e3;
        JsonReader::parse(text, &e1);
        // Valid documents of the wrong container kind fail here too.
        if (!JsonReader::parseObject(text, &e2)) {
            EXPECT_FALSE(e2.isEmpty()) << text;
        }
        if (!JsonReader::parseArray(text, &e3)) {
            EXPECT_FALSE(e3.isEmpty()) << text;
        }
        for (const QString& e : {e1, e2, e3})
            EXPECT_FALSE(e.contains(QStringLiteral("Secret9876"))) << text << " -> " << e.toStdString();
    }
}

// Integers: integral numbers inside int64 only. Reading the value through the parser keeps
// Qt's own representation (integer literal or double).
TEST(JsonReaderTest, IntegerConversionIsStrictAndRangeChecked)
{
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"-0.0", 0},
        {"1.0", 1},
        {"1e3", 1000},
        {"-17", -17},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9007199254740993", 9007199254740993LL}, // beyond 2^53: exact only as an integer literal
        {"1.5", std::nullopt},
        {"-0.5", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"9.3e18", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"1e-300", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = JsonReader::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(JsonReader::asInt(*v), c.expected) << c.text;
    }
}

TEST(JsonReaderTest, IntegerConversionOfConstructedDoubles)
{
    struct Case {
        double value;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {-0.0, 0},
        {1.0, 1},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {9223372036854775808.0, std::nullopt},
        {9.3e18, std::nullopt},
        {1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {2.5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonReader::asInt(QJsonValue(c.value)), c.expected) << c.value;
}

TEST(JsonReaderTest, TruncatedIntegerRoundsTowardZeroWithinRange)
{
    struct Case {
        QJsonValue value;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {QJsonValue(1.9), 1},
        {QJsonValue(-1.9), -1},
        {QJsonValue(qint64(42)), 42},
        {QJsonValue(1e300), std::nullopt},
        {QJsonValue(-9.3e18), std::nullopt},
        {QJsonValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {QJsonValue(QStringLiteral("3")), std::nullopt},
        {QJsonValue(true), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonReader::asTruncatedInt(c.value), c.expected) << c.value.toDouble();
}

TEST(JsonReaderTest, ScalarConversionsDoNotCrossTypes)
{
    // One row per JSON value: what each strict accessor makes of it.
    struct Case {
        const char* text;
        std::optional<QString> asString;
        std::optional<bool> asBool;
        std::optional<double> asDouble;
    };
    const std::vector<Case> cases = {
        {"\"x\"", QStringLiteral("x"), std::nullopt, std::nullopt},
        {"\"true\"", QStringLiteral("true"), std::nullopt, std::nullopt},
        {"\"1\"", QStringLiteral("1"), std::nullopt, std::nullopt},
        {"true", std::nullopt, true, std::nullopt},
        {"false", std::nullopt, false, std::nullopt},
        {"1", std::nullopt, std::nullopt, 1.0},
        {"0", std::nullopt, std::nullopt, 0.0},
        {"2.5", std::nullopt, std::nullopt, 2.5},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt, std::nullopt},
        {"[]", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = JsonReader::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(JsonReader::asString(*v), c.asString) << c.text;
        EXPECT_EQ(JsonReader::asBool(*v), c.asBool) << c.text;
        EXPECT_EQ(JsonReader::asDouble(*v), c.asDouble) << c.text;
    }
}

} // namespace
} // namespace zenquil
