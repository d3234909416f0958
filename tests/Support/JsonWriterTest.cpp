#include "Support/JsonWriter.h"

#include "Support/JsonReader.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

namespace zenquil {
namespace {

using Build = std::function<void(JsonWriter&)>;
using Options = JsonWriter::Options;

Options sorted() { return Options{true, false, false}; }
Options prettySorted() { return Options{true, true, false}; }
Options asciiOnly() { return Options{false, false, true}; }

QString fromUnits(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

struct GoldenCase {
    const char* name;
    Build build;
    Options options;
    QByteArray expected;
};

TEST(JsonWriterTest, WritesTheExpectedText)
{
    const std::vector<GoldenCase> cases = {
        {"slash escaped", [](JsonWriter& w) { w.beginObject(); w.field("a", "x/y"); w.endObject(); }, {},
         R"({"a":"x\/y"})"},
        {"keys in written order",
         [](JsonWriter& w) {
             w.beginObject();
             w.field("b", 1);
             w.field("a", true);
             w.key("c");
             w.nullValue();
             w.endObject();
         },
         {}, R"({"b":1,"a":true,"c":null})"},
        {"doubles",
         [](JsonWriter& w) {
             w.beginArray();
             for (double d : {10.0, -3.0, 0.1, 1.5, -0.0, 1e300, 9007199254740992.0, 1e-7, 123456.789, 0.5, 100.0})
                 w.value(d);
             w.endArray();
         },
         {}, "[10,-3,0.1,1.5,-0,1e+300,9007199254740992,1e-07,123456.789,0.5,100]"},
        {"integers",
         [](JsonWriter& w) {
             w.beginArray();
             w.value(std::numeric_limits<qint64>::min());
             w.value(std::numeric_limits<qint64>::max());
             w.value(std::numeric_limits<quint64>::max());
             w.value(-1);
             w.value(0);
             w.endArray();
         },
         {}, "[-9223372036854775808,9223372036854775807,18446744073709551615,-1,0]"},
        {"platform integer types",
         [](JsonWriter& w) {
             w.beginObject();
             w.field("size", QStringList{"a", "b"}.size());
             w.field("sizeT", std::size_t(7));
             w.field("unsigned", 3u);
             w.field("long", -5L);
             w.optionalField("opt", std::optional<qsizetype>(9));
             w.endObject();
         },
         {}, R"({"size":2,"sizeT":7,"unsigned":3,"long":-5,"opt":9})"},
        {"dates since 2001",
         [](JsonWriter& w) {
             w.beginObject();
             w.field("d", Date::fromUnixSeconds(978307200.5));
             w.field("e", Date::fromUnixSeconds(978307200.0 + 86400.0));
             w.field("f", Date::fromUnixSeconds(0));
             w.endObject();
         },
         {}, R"({"d":0.5,"e":86400,"f":-978307200})"},
        {"uuid upper case",
         [](JsonWriter& w) { w.value(QUuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"))); }, {},
         R"("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")"},
        {"control and separator escapes",
         [](JsonWriter& w) {
             w.value(QStringLiteral("\"\\/\b\f\n\r\t") + QChar(0x01) + QChar(0x1f) + QChar(0x7f) + QChar(0x85)
                     + QChar(0x2028) + QChar(0x2029) + QChar(0));
         },
         {}, R"("\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u0085\u2028\u2029\u0000")"},
        {"non-ASCII as UTF-8", [](JsonWriter& w) { w.value(QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD")); },
         {}, "\"\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD\""},
        {"lone surrogates", [](JsonWriter& w) { w.value(fromUnits({0xD800, u'a', 0xDC00, 0xD83D})); }, {},
         "\"\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"reversed surrogate pair", [](JsonWriter& w) { w.value(fromUnits({0xDE00, 0xD83D})); }, {},
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"ascii only",
         [](JsonWriter& w) {
             w.value(QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80/") + QChar(0x2028) + fromUnits({0xD800}));
         },
         asciiOnly(), R"("\u00e9\ud83d\ude00\/\u2028\ufffd")"},
        {"ascii only keys",
         [](JsonWriter& w) {
             w.beginObject();
             w.field(QString::fromUtf8("cl\xC3\xA9"), 1);
             w.endObject();
         },
         asciiOnly(), R"({"cl\u00e9":1})"},
        {"optional fields",
         [](JsonWriter& w) {
             w.beginObject();
             w.optionalField("s", std::optional<QString>());
             w.optionalField("n", std::optional<int>(3));
             w.optionalField("d", std::optional<double>());
             w.optionalField("b", std::optional<bool>(false));
             w.optionalField("t", std::optional<Date>());
             w.optionalField(u"u", std::optional<QString>(QStringLiteral("x")));
             w.endObject();
         },
         {}, R"({"n":3,"b":false,"u":"x"})"},
        {"only absent optionals",
         [](JsonWriter& w) {
             w.beginObject();
             w.optionalField("s", std::optional<QString>());
             w.endObject();
         },
         {}, "{}"},
        {"string list", [](JsonWriter& w) { w.value(QStringList{"a", "b/c"}); }, {}, R"(["a","b\/c"])"},
        {"bare true", [](JsonWriter& w) { w.value(true); }, {}, "true"},
        {"bare string", [](JsonWriter& w) { w.value("head"); }, {}, R"("head")"},
        {"bare null", [](JsonWriter& w) { w.nullValue(); }, {}, "null"},
        {"empty containers",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("a");
             w.beginObject();
             w.endObject();
             w.key("b");
             w.beginArray();
             w.endArray();
             w.endObject();
         },
         {}, R"({"a":{},"b":[]})"},
        {"raw value",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("r");
             w.rawValue("[1,2]");
             w.field("s", 1);
             w.endObject();
         },
         sorted(), R"({"r":[1,2],"s":1})"},
        {"sorted nested, including objects in arrays",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("b");
             w.beginArray();
             w.beginObject();
             w.field("z", 1);
             w.key("y");
             w.beginObject();
             w.field("q", 1);
             w.field("p", 2);
             w.endObject();
             w.endObject();
             w.endArray();
             w.field("a", 0);
             w.endObject();
         },
         sorted(), R"({"a":0,"b":[{"y":{"p":2,"q":1},"z":1}]})"},
        {"sorted by UTF-8 bytes",
         [](JsonWriter& w) {
             w.beginObject();
             w.field(QString::fromUtf8("\xF0\x9F\x98\x80"), 5); // U+1F600: sorts after U+FF61 in UTF-8
             w.field(QString::fromUtf8("\xEF\xBD\xA1"), 4);     // U+FF61
             w.field(QString::fromUtf8("\xC3\xA9"), 3);
             w.field("a", 2);
             w.field("Z", 1);
             w.field("ab", 6);
             w.endObject();
         },
         sorted(), "{\"Z\":1,\"a\":2,\"ab\":6,\"\xC3\xA9\":3,\"\xEF\xBD\xA1\":4,\"\xF0\x9F\x98\x80\":5}"},
        {"pretty sorted",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("c");
             w.beginObject();
             w.field("d", true);
             w.endObject();
             w.key("b");
             w.beginArray();
             w.value(1);
             w.beginObject();
             w.field("y", 2);
             w.field("x", "y");
             w.endObject();
             w.beginArray();
             w.endArray();
             w.endArray();
             w.key("a");
             w.beginObject();
             w.endObject();
             w.endObject();
         },
         prettySorted(),
         "{\n"
         "  \"a\" : {},\n"
         "  \"b\" : [\n"
         "    1,\n"
         "    {\n"
         "      \"x\" : \"y\",\n"
         "      \"y\" : 2\n"
         "    },\n"
         "    []\n"
         "  ],\n"
         "  \"c\" : {\n"
         "    \"d\" : true\n"
         "  }\n"
         "}"},
        {"pretty in written order",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("b");
             w.beginArray();
             w.value(1);
             w.beginObject();
             w.endObject();
             w.endArray();
             w.key("a");
             w.beginObject();
             w.field("c", "/");
             w.endObject();
             w.endObject();
         },
         Options{false, true, false},
         "{\n"
         "  \"b\" : [\n"
         "    1,\n"
         "    {}\n"
         "  ],\n"
         "  \"a\" : {\n"
         "    \"c\" : \"\\/\"\n"
         "  }\n"
         "}"},
        {"pretty empty top level", [](JsonWriter& w) { w.beginArray(); w.endArray(); }, prettySorted(), "[]"},
    };
    for (const auto& c : cases) {
        JsonWriter w(c.options);
        c.build(w);
        EXPECT_TRUE(w.ok()) << c.name;
        EXPECT_EQ(w.take(), c.expected) << c.name;
    }
}

TEST(JsonWriterTest, MisuseAndNonFiniteNumbersFail)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, Build>> cases = {
        {"value where a key belongs", [](JsonWriter& w) { w.beginObject(); w.value(1); w.endObject(); }},
        {"key at the top level", [](JsonWriter& w) { w.key("a"); w.value(1); }},
        {"key inside an array", [](JsonWriter& w) { w.beginArray(); w.key("a"); w.value(1); w.endArray(); }},
        {"two keys in a row", [](JsonWriter& w) { w.beginObject(); w.key("a"); w.key("b"); w.value(1); w.endObject(); }},
        {"object closed after a key", [](JsonWriter& w) { w.beginObject(); w.key("a"); w.endObject(); }},
        {"end object without begin", [](JsonWriter& w) { w.endObject(); }},
        {"end array without begin", [](JsonWriter& w) { w.endArray(); }},
        {"array closed as object", [](JsonWriter& w) { w.beginArray(); w.endObject(); }},
        {"object closed as array", [](JsonWriter& w) { w.beginObject(); w.endArray(); }},
        {"extra end", [](JsonWriter& w) { w.beginArray(); w.endArray(); w.endArray(); }},
        {"second top-level value", [](JsonWriter& w) { w.value(1); w.value(2); }},
        {"second top-level object", [](JsonWriter& w) { w.beginObject(); w.endObject(); w.beginObject(); w.endObject(); }},
        {"NaN", [nan](JsonWriter& w) { w.beginArray(); w.value(nan); w.endArray(); }},
        {"infinity", [inf](JsonWriter& w) { w.beginObject(); w.field("a", inf); w.endObject(); }},
        {"minus infinity", [inf](JsonWriter& w) { w.value(-inf); }},
        {"non-finite date", [inf](JsonWriter& w) { w.value(Date{inf}); }},
        {"non-finite inside a JSON value", [nan](JsonWriter& w) { w.value(QJsonArray{1, nan}); }},
        {"misuse is not undone by later calls",
         [](JsonWriter& w) {
             w.beginObject();
             w.value(1);
             w.key("a");
             w.value(2);
             w.endObject();
         }},
    };
    for (const auto& [name, build] : cases) {
        for (const Options& o : {Options{}, sorted(), prettySorted()}) {
            JsonWriter w(o);
            build(w);
            EXPECT_FALSE(w.ok()) << name;
            EXPECT_TRUE(w.take().isEmpty()) << name;
        }
    }
}

TEST(JsonWriterTest, AnUnfinishedDocumentGivesNoText)
{
    const std::vector<std::pair<const char*, Build>> cases = {
        {"nothing written", [](JsonWriter&) {}},
        {"open object", [](JsonWriter& w) { w.beginObject(); w.field("a", 1); }},
        {"open nested array", [](JsonWriter& w) { w.beginArray(); w.beginArray(); w.endArray(); }},
    };
    for (const auto& [name, build] : cases) {
        JsonWriter w;
        build(w);
        EXPECT_TRUE(w.take().isEmpty()) << name;
    }
}

TEST(JsonWriterTest, OneShotHelpers)
{
    const QJsonObject o{{"b", QJsonArray{QJsonObject{{"y", 1}, {"x", "/"}}}}, {"a", QJsonValue::Null}};
    EXPECT_EQ(JsonWriter::write(o, sorted()), R"({"a":null,"b":[{"x":"\/","y":1}]})");
    EXPECT_EQ(JsonWriter::write(QJsonValue(QStringLiteral("develop"))), R"("develop")");
    EXPECT_EQ(JsonWriter::write(QJsonValue(false)), "false");
    EXPECT_EQ(JsonWriter::write(QJsonValue(10.0)), "10");
    EXPECT_EQ(JsonWriter::quoted(u"a/b\n"), R"("a\/b\n")");
    EXPECT_EQ(JsonWriter::quoted(QString::fromUtf8("\xC3\xA9"), true), R"("\u00e9")");
    EXPECT_EQ(JsonWriter::quoted(QString::fromUtf8("\xC3\xA9")), "\"\xC3\xA9\"");
}

TEST(JsonWriterTest, LongStringsAreEscapedWhole)
{
    // A surrogate pair right at every position around 4,096 units, then many escapes.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    for (int before : {4094, 4095, 4096, 8191}) {
        const QString text = QString(before, u'a') + pair + QString(5000, u'/') + QChar(0x2028) + QString::fromUtf8("\xC3\xA9");
        const QByteArray head = "\"" + QByteArray(before, 'a');
        QByteArray slashes;
        for (int i = 0; i < 5000; ++i)
            slashes += "\\/";
        EXPECT_EQ(JsonWriter::quoted(text), head + "\xF0\x9F\x98\x80" + slashes + "\\u2028\xC3\xA9\"") << before;
        EXPECT_EQ(JsonWriter::quoted(text, true), head + "\\ud83d\\ude00" + slashes + "\\u2028\\u00e9\"") << before;
    }
}

TEST(JsonWriterTest, TakeHandsOverTheTextOnce)
{
    JsonWriter w;
    w.value(1);
    EXPECT_EQ(w.take(), "1");
    EXPECT_TRUE(w.take().isEmpty());
    w.value(2); // a fresh document after the hand-over
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.take(), "2");
}

// Structural equality. QJsonObject::operator== compares members in storage order, and Qt's
// parser orders the same keys differently depending on whether they were escaped.
bool sameJson(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isObject() != b.isObject() || a.isArray() != b.isArray())
        return false;
    if (a.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            if (!y.contains(it.key()) || !sameJson(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    if (a.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameJson(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    return a == b && a.type() == b.type();
}

// Whatever the writer produces, the reader gets the same value back, in every mode.
TEST(JsonWriterTest, ParsingTheOutputGivesTheSameValue)
{
    const char* const texts[] = {
        R"({"a":"x\/y","b":[1,2.5,-0.0,1e300,5e-324,1.7976931348623157e308,-9223372036854775808],"c":{"d":null}})",
        R"(["\u0000\u001f\u007f\u0085\u2028\u2029\"\\","\ud83d\ude00","\u00e9t\u00e9","tab\there"])",
        R"({"z":{"y":{"x":[{"b":true,"a":false}]}},"":"empty key","\u00e9":1,"\ud83d\ude00":2,"\uff61":3})",
        R"([0.1,0.2,0.30000000000000004,123456789012345678,9007199254740993,1e-7,-1e-300,4.35])",
        R"("bare string")",
        R"(true)",
        R"(null)",
        R"(-12.75)",
        R"([[],{},[[{}]]])",
    };
    const Options modes[] = {Options{}, sorted(), prettySorted(), asciiOnly(), Options{true, true, true}};
    for (const char* text : texts) {
        const auto original = JsonReader::parse(text);
        ASSERT_TRUE(original) << text;
        for (const Options& o : modes) {
            const QByteArray written = JsonWriter::write(*original, o);
            ASSERT_FALSE(written.isEmpty()) << text;
            QString error;
            const auto back = JsonReader::parse(written, &error);
            ASSERT_TRUE(back) << written.toStdString() << ": " << error.toStdString();
            EXPECT_TRUE(sameJson(*back, *original)) << text << " -> " << written.toStdString();
            if (o.asciiOnly) {
                for (char ch : written)
                    EXPECT_GE(ch, 0) << written.toStdString();
            }
        }
    }

    const double doubles[] = {1.0 / 3.0, 2.0 / 3.0, 1e300, -1e-300, 5e-324, DBL_MAX, -DBL_MIN, 0.1 + 0.2, 123456.789e10,
                              4503599627370497.5, 1e21, 1e22, 9007199254740993.0};
    for (double d : doubles) {
        const QByteArray written = JsonWriter::write(QJsonArray{d});
        const auto back = JsonReader::parse(written);
        ASSERT_TRUE(back) << written.toStdString();
        EXPECT_EQ(back->toArray().at(0).toDouble(), d) << written.toStdString();
    }
}

// Sets the C and Qt locales to German for the test's duration, where "1,5" is the decimal form.
class GermanLocale {
public:
    GermanLocale()
        : savedQt_(QLocale())
    {
        if (const char* old = std::setlocale(LC_ALL, nullptr))
            savedC_ = old;
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, savedC_.c_str());
        QLocale::setDefault(savedQt_);
    }
    bool active() const { return active_; }

private:
    std::string savedC_ = "C";
    QLocale savedQt_;
    bool active_ = false;
};

TEST(JsonWriterTest, NumbersDoNotFollowTheLocale)
{
    GermanLocale german;
    if (german.active()) {
        // The guard really switches printf-style formatting to a decimal comma.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%g", 1.5);
        ASSERT_STREQ(buf, "1,5");
    }
    ASSERT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));

    JsonWriter w;
    w.beginObject();
    w.field("a", 1.5);
    w.field("b", 1234567.25);
    w.field("c", 1e-7);
    w.field("d", Date::fromUnixSeconds(978307200.5));
    w.field("e", qint64(1234567));
    w.endObject();
    EXPECT_EQ(w.take(), R"({"a":1.5,"b":1234567.25,"c":1e-07,"d":0.5,"e":1234567})");
    EXPECT_EQ(JsonWriter::write(QJsonArray{0.25, 1e300}), "[0.25,1e+300]");
}

} // namespace
} // namespace zenquil
