#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"

#include <gtest/gtest.h>

#include <functional>

namespace zenquil {
namespace {

using Kind = DecodeError::Kind;

QJsonValue parsed(const char* text)
{
    const auto v = JsonReader::parse(QByteArray(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(QJsonValue());
}

enum class Accessor { String, Bool, Int, Double, Array, Child, Elements };

// Runs one required accessor on key "v".
void callRequired(JsonDecoder& d, Accessor a)
{
    switch (a) {
    case Accessor::String: d.requireString(u"v"); break;
    case Accessor::Bool: d.requireBool(u"v"); break;
    case Accessor::Int: d.requireInt(u"v"); break;
    case Accessor::Double: d.requireDouble(u"v"); break;
    case Accessor::Array: d.requireArray(u"v"); break;
    case Accessor::Child: d.child(u"v"); break;
    case Accessor::Elements: d.elements(u"v"); break;
    }
}

// Runs one optional accessor on key "v"; true when it produced a value.
bool callOptional(JsonDecoder& d, Accessor a)
{
    switch (a) {
    case Accessor::String: return d.optionalString(u"v").has_value();
    case Accessor::Bool: return d.optionalBool(u"v").has_value();
    case Accessor::Int: return d.optionalInt(u"v").has_value();
    case Accessor::Double: return d.optionalDouble(u"v").has_value();
    case Accessor::Array: return d.optionalArray(u"v").has_value();
    case Accessor::Child: return d.optionalChild(u"v").has_value();
    case Accessor::Elements: return d.optionalElements(u"v").has_value();
    }
    return false;
}

struct AccessCase {
    const char* document;
    Accessor accessor;
    std::optional<Kind> requiredError; // nullopt: decodes
    std::optional<Kind> optionalError; // nullopt: no error (value or absent)
};

TEST(JsonDecoderTest, AccessorsReportTheRightErrorKind)
{
    const std::optional<Kind> none;
    const std::vector<AccessCase> cases = {
        {"{\"v\":\"x\"}", Accessor::String, none, none},
        {"{\"v\":1}", Accessor::String, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{\"v\":true}", Accessor::String, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{}", Accessor::String, Kind::KeyNotFound, none},
        {"{\"v\":null}", Accessor::String, Kind::ValueNotFound, none},
        {"{\"v\":true}", Accessor::Bool, none, none},
        {"{\"v\":1}", Accessor::Bool, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{\"v\":\"true\"}", Accessor::Bool, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{\"v\":null}", Accessor::Bool, Kind::ValueNotFound, none},
        {"{\"v\":7}", Accessor::Int, none, none},
        {"{\"v\":7.0}", Accessor::Int, none, none},
        {"{\"v\":7.5}", Accessor::Int, Kind::DataCorrupted, Kind::DataCorrupted},
        {"{\"v\":1e300}", Accessor::Int, Kind::DataCorrupted, Kind::DataCorrupted},
        {"{\"v\":true}", Accessor::Int, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{\"v\":\"7\"}", Accessor::Int, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{}", Accessor::Int, Kind::KeyNotFound, none},
        {"{\"v\":7.5}", Accessor::Double, none, none},
        {"{\"v\":7}", Accessor::Double, none, none},
        {"{\"v\":\"7\"}", Accessor::Double, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{\"v\":[1]}", Accessor::Array, none, none},
        {"{\"v\":{}}", Accessor::Array, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{\"v\":\"[]\"}", Accessor::Array, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{\"v\":null}", Accessor::Array, Kind::ValueNotFound, none},
        {"{\"v\":{}}", Accessor::Child, none, none},
        {"{\"v\":[]}", Accessor::Child, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{}", Accessor::Child, Kind::KeyNotFound, none},
        {"{\"v\":null}", Accessor::Child, Kind::ValueNotFound, none},
        {"{\"v\":[1,2]}", Accessor::Elements, none, none},
        {"{\"v\":{}}", Accessor::Elements, Kind::TypeMismatch, Kind::TypeMismatch},
        {"{}", Accessor::Elements, Kind::KeyNotFound, none},
        // The decoded value itself is not an object: a mismatch at the top level.
        {"[]", Accessor::String, Kind::TypeMismatch, Kind::TypeMismatch},
        {"\"v\"", Accessor::Int, Kind::TypeMismatch, Kind::TypeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.document << " accessor " << int(c.accessor));
        const QJsonValue doc = parsed(c.document);

        JsonDecoder required(doc);
        callRequired(required, c.accessor);
        ASSERT_EQ(required.ok(), !c.requiredError.has_value());
        if (c.requiredError) {
            EXPECT_EQ(required.error()->kind, *c.requiredError);
            const QString expectedPath = doc.isObject() ? QStringLiteral("v") : QString();
            EXPECT_EQ(required.error()->path, expectedPath);
            EXPECT_FALSE(required.error()->detail.isEmpty());
        }

        JsonDecoder optional(doc);
        const bool produced = callOptional(optional, c.accessor);
        ASSERT_EQ(optional.ok(), !c.optionalError.has_value());
        if (c.optionalError) {
            EXPECT_EQ(optional.error()->kind, *c.optionalError);
        }
        const bool present = doc.isObject() && !doc.toObject().value("v").isNull()
                             && !doc.toObject().value("v").isUndefined();
        EXPECT_EQ(produced, present && optional.ok());
    }
}

TEST(JsonDecoderTest, RequiredAccessorsReturnTheValues)
{
    JsonDecoder d(parsed(R"({"s":"a\/b","b":false,"i":-3,"big":9007199254740993,"d":0.25,"a":[1,"x"]})"));
    EXPECT_EQ(d.requireString(u"s"), QStringLiteral("a/b"));
    EXPECT_FALSE(d.requireBool(u"b"));
    EXPECT_EQ(d.requireInt(u"i"), -3);
    EXPECT_EQ(d.requireInt(u"big"), 9007199254740993LL);
    EXPECT_EQ(d.requireDouble(u"d"), 0.25);
    EXPECT_EQ(d.requireArray(u"a"), (QJsonArray{1, QStringLiteral("x")}));
    EXPECT_TRUE(d.ok());
}

TEST(JsonDecoderTest, NullIsAbsentForValuesButPresentForContains)
{
    JsonDecoder d(parsed(R"({"n":null,"s":"x"})"));
    EXPECT_TRUE(d.contains(u"n"));
    EXPECT_FALSE(d.hasValue(u"n"));
    EXPECT_TRUE(d.contains(u"s"));
    EXPECT_TRUE(d.hasValue(u"s"));
    EXPECT_FALSE(d.contains(u"missing"));
    EXPECT_FALSE(d.hasValue(u"missing"));
    EXPECT_EQ(d.optionalString(u"n"), std::nullopt);
    EXPECT_EQ(d.optionalInt(u"n"), std::nullopt);
    EXPECT_FALSE(d.optionalChild(u"n").has_value());
    EXPECT_FALSE(d.optionalElements(u"n").has_value());
    EXPECT_TRUE(d.ok());

    JsonDecoder notObject(parsed("[1]"));
    EXPECT_FALSE(notObject.contains(u"0"));
    EXPECT_FALSE(notObject.hasValue(u"0"));
}

TEST(JsonDecoderTest, ErrorsCarryTheNestedKeyPath)
{
    struct Case {
        const char* document;
        QString path;
        Kind kind;
    };
    // Each document is decoded as rows[].items[].id (a string) under "outer".
    const std::vector<Case> cases = {
        {R"({"outer":{"rows":[{"items":[{"id":"a"}]},{"items":[{"id":5}]}]}})", "outer.rows[1].items[0].id",
         Kind::TypeMismatch},
        {R"({"outer":{"rows":[{"items":[{"id":"a"},{}]}]}})", "outer.rows[0].items[1].id", Kind::KeyNotFound},
        {R"({"outer":{"rows":[{"items":[{"id":"a"}]},{"items":[{"id":null}]}]}})", "outer.rows[1].items[0].id",
         Kind::ValueNotFound},
        {R"({"outer":{"rows":[{"items":{}}]}})", "outer.rows[0].items", Kind::TypeMismatch},
        {R"({"outer":{"rows":[{"items":[]},3]}})", "outer.rows[1]", Kind::TypeMismatch},
        {R"({"outer":{"rows":[{}]}})", "outer.rows[0].items", Kind::KeyNotFound},
        {R"({"outer":[]})", "outer", Kind::TypeMismatch},
        {R"({})", "outer", Kind::KeyNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        JsonDecoder root(parsed(c.document));
        JsonDecoder outer = root.child(u"outer");
        for (JsonDecoder& row : outer.elements(u"rows")) {
            row.requireObject();
            for (JsonDecoder& item : row.elements(u"items"))
                item.requireString(u"id");
        }
        ASSERT_TRUE(root.failed());
        EXPECT_EQ(root.error()->path, c.path);
        EXPECT_EQ(root.error()->kind, c.kind);
        EXPECT_TRUE(root.error()->message().endsWith(QStringLiteral(" (at ") + c.path + QLatin1Char(')')))
            << root.error()->message().toStdString();
    }
}

TEST(JsonDecoderTest, TopLevelElementsAndScalars)
{
    JsonDecoder d(parsed(R"([1,"two",true,2.5,null])"));
    auto e = d.elements();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].toInt(), 1);
    EXPECT_EQ(e[1].toString(), QStringLiteral("two"));
    EXPECT_TRUE(e[2].toBool());
    EXPECT_EQ(e[3].toDouble(), 2.5);
    EXPECT_TRUE(d.ok());
    EXPECT_EQ(e[3].toInt(), 0);
    ASSERT_TRUE(d.failed());
    EXPECT_EQ(d.error()->path, QStringLiteral("[3]"));
    EXPECT_EQ(d.error()->kind, Kind::DataCorrupted);

    JsonDecoder nulls(parsed(R"([null])"));
    nulls.elements()[0].toString();
    ASSERT_TRUE(nulls.failed());
    EXPECT_EQ(nulls.error()->kind, Kind::ValueNotFound);
    EXPECT_EQ(nulls.error()->path, QStringLiteral("[0]"));

    JsonDecoder notArray(parsed(R"({"a":1})"), QStringLiteral("root"));
    EXPECT_TRUE(notArray.elements().empty());
    ASSERT_TRUE(notArray.failed());
    EXPECT_EQ(notArray.error()->kind, Kind::TypeMismatch);
    EXPECT_EQ(notArray.error()->path, QStringLiteral("root"));

    // A bare document decodes as a scalar at the top level, with an empty path.
    JsonDecoder bare(parsed("\"develop\""));
    EXPECT_EQ(bare.toString(), QStringLiteral("develop"));
    bare.toBool();
    ASSERT_TRUE(bare.failed());
    EXPECT_EQ(bare.error()->path, QString());
    EXPECT_EQ(bare.error()->message(), bare.error()->detail);
}

TEST(JsonDecoderTest, TheFirstErrorWinsAcrossChildDecoders)
{
    JsonDecoder root(parsed(R"({"a":{"x":"s"},"b":[{"y":1}],"c":true})"));
    JsonDecoder a = root.child(u"a");
    auto b = root.elements(u"b");
    ASSERT_EQ(b.size(), 1u);

    b[0].requireString(u"y"); // first: b[0].y
    a.requireInt(u"x");       // second, in a sibling
    root.requireString(u"c"); // third, in the parent
    root.failCorrupted(QStringLiteral("Later."));

    for (const JsonDecoder* d : {&root, &a, &b[0]}) {
        ASSERT_TRUE(d->failed());
        EXPECT_EQ(d->error()->path, QStringLiteral("b[0].y"));
        EXPECT_EQ(d->error()->kind, Kind::TypeMismatch);
    }

    // Decoders built apart from each other do not share.
    JsonDecoder other(parsed(R"({"a":1})"));
    EXPECT_TRUE(other.ok());
}

TEST(JsonDecoderTest, CorruptedHelpersUseThePathGiven)
{
    JsonDecoder root(parsed(R"({"opt":{"k":"v"}})"));
    auto opt = root.optionalChild(u"opt");
    ASSERT_TRUE(opt);
    opt->failCorrupted(u"k", QStringLiteral("Unknown CLI option: v"));
    ASSERT_TRUE(root.failed());
    EXPECT_EQ(root.error()->kind, Kind::DataCorrupted);
    EXPECT_EQ(root.error()->message(), QStringLiteral("Unknown CLI option: v (at opt.k)"));

    JsonDecoder self(parsed(R"({"a":1})"), QStringLiteral("rows[2]"));
    self.failCorrupted(QStringLiteral("Bad row."));
    EXPECT_EQ(self.error()->path, QStringLiteral("rows[2]"));
    EXPECT_EQ(self.childPath(u"x"), QStringLiteral("rows[2].x"));
    EXPECT_EQ(self.elementPath(4), QStringLiteral("rows[2][4]"));
}

TEST(JsonDecoderTest, RequireObjectAndKeys)
{
    JsonDecoder obj(parsed(R"({"b":1,"a":2})"));
    EXPECT_TRUE(obj.requireObject());
    QStringList keys = obj.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"a", "b"}));

    JsonDecoder arr(parsed("[1]"));
    EXPECT_FALSE(arr.requireObject());
    EXPECT_EQ(arr.error()->kind, Kind::TypeMismatch);
    EXPECT_TRUE(arr.keys().isEmpty());
}

TEST(JsonDecoderTest, ErrorMessagesNeverQuoteTheInput)
{
    const QJsonValue doc = parsed(R"({"token":"sk-ant-Secret9876","list":["sk-ant-Secret9876"],
                                      "nested":{"token":"sk-ant-Secret9876"}})");
    using Step = std::function<void(JsonDecoder&)>;
    const std::vector<Step> steps = {
        [](JsonDecoder& d) { d.requireInt(u"token"); },
        [](JsonDecoder& d) { d.requireBool(u"token"); },
        [](JsonDecoder& d) { d.requireDouble(u"token"); },
        [](JsonDecoder& d) { d.requireArray(u"token"); },
        [](JsonDecoder& d) { d.optionalInt(u"token"); },
        [](JsonDecoder& d) { d.child(u"token"); },
        [](JsonDecoder& d) { d.optionalChild(u"token"); },
        [](JsonDecoder& d) { d.elements(u"token"); },
        [](JsonDecoder& d) { d.elements(u"list")[0].toInt(); },
        [](JsonDecoder& d) { d.elements(u"list")[0].toBool(); },
        [](JsonDecoder& d) { d.elements(u"list")[0].requireObject(); },
        [](JsonDecoder& d) { d.elements(u"list")[0].elements(); },
        [](JsonDecoder& d) { d.child(u"nested").requireInt(u"token"); },
        [](JsonDecoder& d) { d.child(u"nested").child(u"token"); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        JsonDecoder d(doc);
        steps[i](d);
        ASSERT_TRUE(d.failed()) << "step " << i;
        EXPECT_FALSE(d.error()->message().contains(QStringLiteral("Secret9876")))
            << "step " << i << ": " << d.error()->message().toStdString();
    }
}

TEST(DecodeErrorTest, MessageNamesThePathOnlyBelowTheTop)
{
    EXPECT_EQ(DecodeError::keyNotFound(QStringLiteral("a.b")).message(), QStringLiteral("No value for this key. (at a.b)"));
    EXPECT_EQ(DecodeError::dataCorrupted({}, QStringLiteral("Bad.")).message(), QStringLiteral("Bad."));
    EXPECT_EQ(DecodeError::typeMismatch(QStringLiteral("x"), QStringLiteral("a string")).kind, Kind::TypeMismatch);
    EXPECT_EQ(DecodeError::valueNotFound(QStringLiteral("x"), QStringLiteral("a string")).kind, Kind::ValueNotFound);
    EXPECT_EQ(DecodeError::keyNotFound(QStringLiteral("x")), DecodeError::keyNotFound(QStringLiteral("x")));
    EXPECT_NE(DecodeError::keyNotFound(QStringLiteral("x")), DecodeError::keyNotFound(QStringLiteral("y")));
}

} // namespace
} // namespace zenquil
