/*
 * Feeds byte chunks to an event stream parser and checks the events that come out, along with the
 * last event id and the retry time it keeps between events. The rule cases share one path: a table
 * row goes through parse into a new parser, and the collected data is compared with the row. The
 * limit test calls feed directly where it expects a refusal, since parse treats one as a failure.
 */
#include "ZenquilMCPBridgeCore/SSEEventParser.h"

#include <QList>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

struct ParseCase {
    const char* name;
    QList<QByteArray> chunks;
    QList<QByteArray> data; // the events' data, in order
    std::optional<QByteArray> lastEventID{};
    std::optional<qint64> retry{};
};

QList<QByteArray> parse(SSEEventParser& parser, const QList<QByteArray>& chunks)
{
    QList<QByteArray> out;
    for (const QByteArray& chunk : chunks) {
        std::vector<SSEEventParser::Event> events;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a list.
        EXPECT_TRUE(parser.feed(chunk, events));
        for (const auto& event : events)
            out.append(event.data);
    }
    return out;
}

TEST(SSEEventParserTest, FollowsTheEventStreamRules)
{
    // Two literals need care when edited. The byte-order mark's literal is split after \xBF,
    // because the d and a of "data" are hex digits and would join the escape. The NUL case gives
    // its length, 17, because a plain char pointer would end at the NUL.
    const QList<ParseCase> cases{
        {"LF, CR and CRLF line ends", {"data: a\n\ndata: b\r\rdata: c\r\n\r\n"}, {"a", "b", "c"}},
        {"CRLF split across chunks is one break", {"data: a\r", "\ndata: b\r", "\n\r\n"}, {"a\nb"}},
        {"a CR at a chunk's end, then another line", {"data: a\r", "data: b\n\n"}, {"a\nb"}},
        {"data lines joined with LF", {"data: {\"a\":\ndata: 1}\n\n"}, {"{\"a\":\n1}"}},
        {"one leading space dropped, not two", {"data:  x\ndata:y\n\n"}, {" x\ny"}},
        {"comments and unknown fields ignored", {": keep-alive\nfoo: bar\ndata: z\n\n"}, {"z"}},
        {"no data, no event", {"event: ping\n\nid: 1\n\n"}, {}, QByteArray("1")},
        {"empty data is still an event", {"data:\n\n"}, {""}},
        {"a leading byte-order mark is skipped", {"\xEF\xBB", "\xBF" "data: m\n\n"}, {"m"}},
        {"an open event at the end is dropped", {"data: kept\n\ndata: lost\n"}, {"kept"}},
        {"an id with NUL is ignored", {"id: 5\ndata: a\n\n", QByteArray("id: 6\0x\ndata: b\n\n", 17)}, {"a", "b"}, QByteArray("5")},
        {"retry takes digits only", {"retry: 250\nretry: 9x\nretry: -1\ndata: a\n\n"}, {"a"}, std::nullopt, 250},
        {"a field without a colon has an empty value", {"data\ndata\n\n"}, {"\n"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        SSEEventParser parser(1024);
        EXPECT_EQ(parse(parser, c.chunks), c.data);
        EXPECT_EQ(parser.lastEventID(), c.lastEventID);
        EXPECT_EQ(parser.retryMilliseconds(), c.retry);
    }
}

TEST(SSEEventParserTest, RefusesAnEventOrALinePastTheLimit)
{
    SSEEventParser fits(8);
    EXPECT_EQ(parse(fits, {"data: 12345678\n\n"}), QList<QByteArray>{"12345678"});

    SSEEventParser joined(8);
    std::vector<SSEEventParser::Event> events;
    EXPECT_FALSE(joined.feed("data: 1234\ndata: 5678\n\n", events)); // nine bytes with the join
    EXPECT_TRUE(joined.hasFailed());

    // A line that never ends is refused before it grows without bound.
    SSEEventParser endless(8);
    // The line may outgrow the event limit somewhat: 2 + 20 = 22 bytes pass with a limit of 8, and
    // 10 more, 32 in all, do not.
    EXPECT_TRUE(endless.feed(": " + QByteArray(20, 'c'), events));
    EXPECT_FALSE(endless.feed(QByteArray(10, 'c'), events));
}

} // namespace
} // namespace zenquil
