/*
 * Checks splitting a URI into its parts and the decoded views of its path and query. split()
 * returns the parts as written, or nothing for malformed text; decoding happens only in
 * pathSegments() and queryItems(). Optionals keep a part that is absent apart from one that is
 * present but empty.
 */
#include "Support/UriComponents.h"

#include <gtest/gtest.h>

namespace zenquil {

// GoogleTest finds this through argument-dependent lookup, so it has to stay outside the unnamed
// namespace below. It prints a missing value differently from an empty one.
void PrintTo(const UriQueryItem& item, std::ostream* os)
{
    *os << item.name.toStdString() << (item.value ? "=" + item.value->toStdString() : std::string(" (no value)"));
}

namespace {

TEST(UriComponentsTest, SplitsWithoutChangingCase)
{
    struct Case {
        const char* text;
        std::optional<QString> scheme;
        std::optional<QString> host;
        QString path;
        std::optional<QString> query;
        std::optional<QString> fragment;
    };
    const std::optional<QString> none;
    // User info and port are dropped from the host: "user:pw@tabs:8080" gives "tabs". Text before
    // a colon that is no valid scheme, such as "1abc", leaves everything in the path.
    const Case cases[] = {
        {"zenquil://workspace", "zenquil", "workspace", "", none, none},
        {"ZENQUIL://WorkSpace/", "ZENQUIL", "WorkSpace", "/", none, none},
        {"zenquil:workspace", "zenquil", none, "workspace", none, none},
        {"zenquil:///workspace", "zenquil", "", "/workspace", none, none},
        {"zenquil://user:pw@tabs:8080/x", "zenquil", "tabs", "/x", none, none},
        {"zenquil://[::1]:9/x", "zenquil", "[::1]", "/x", none, none},
        {"zenquil://diagnostics/logs?limit=5#top?x", "zenquil", "diagnostics", "/logs", "limit=5", "top?x"},
        {"zenquil://workspace?", "zenquil", "workspace", "", "", none},
        {"//diagnostics/traces?limit=x", none, "diagnostics", "/traces", "limit=x", none},
        {"1abc:x", none, none, "1abc:x", none, none},
        {"zen quil://a b", none, none, "zen quil://a b", none, none},
        {"zenquil://work space/a b", "zenquil", "work space", "/a b", none, none},
    };
    for (const Case& c : cases) {
        const std::optional<UriComponents> parts = UriComponents::split(QString::fromUtf8(c.text));
        ASSERT_TRUE(parts) << c.text;
        EXPECT_EQ(parts->scheme(), c.scheme) << c.text;
        EXPECT_EQ(parts->host(), c.host) << c.text;
        EXPECT_EQ(parts->path(), c.path) << c.text;
        EXPECT_EQ(parts->query(), c.query) << c.text;
        EXPECT_EQ(parts->fragment(), c.fragment) << c.text;
    }
    // Empty text, a port with a letter, an unclosed bracket, and text straight after a closing
    // bracket.
    for (const char* bad : {"", "zenquil://workspace:80a", "zenquil://[::1/x", "zenquil://[::1]x/"})
        EXPECT_FALSE(UriComponents::split(QString::fromUtf8(bad))) << bad;
}

TEST(UriComponentsTest, SegmentsAndQueryItemsArePercentDecoded)
{
    const std::optional<UriComponents> parts =
        UriComponents::split(u"zenquil://h//a%2Fb///c%20d/?x=1&flag&=v&y=&a+b=c%26d=e&&%41=%zz&%4=%C3%A9");
    ASSERT_TRUE(parts);
    // The path is split before it is decoded, so the %2F becomes a slash inside one segment. Empty
    // segments between repeated slashes are dropped.
    EXPECT_EQ(parts->pathSegments(), QStringList({"a/b", "c d"}));
    // Items are cut at "&", then at the first "=", then decoded: "a+b=c%26d=e" gives "a+b" and
    // "c&d=e", with the plus kept. An empty piece between two ampersands still counts as an item,
    // and invalid escapes stay as written.
    const QList<UriQueryItem> expected = {
        {"x", "1"}, {"flag", std::nullopt}, {"", "v"}, {"y", ""}, {"a+b", "c&d=e"}, {"", std::nullopt},
        {"A", "%zz"}, {"%4", "é"},
    };
    EXPECT_EQ(parts->queryItems(), expected);
    // An empty query gives no items at all, unlike an empty piece within a longer query.
    EXPECT_TRUE(UriComponents::split(u"zenquil://h?")->queryItems().isEmpty());
    EXPECT_TRUE(UriComponents::split(u"zenquil://h")->queryItems().isEmpty());
    EXPECT_TRUE(UriComponents::split(u"zenquil://h")->pathSegments().isEmpty());
}

} // namespace
} // namespace zenquil
