#include "BridgeProcess.h"
#include "FakeMCPHTTPServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zenquil::test {
namespace {

const QByteArray kToken = "tok-Secret_1";
const QByteArray kSession = "session-A";

QByteArray idOf(const RecordedRequest& request)
{
    return QByteArray::number(QJsonDocument::fromJson(request.body).object().value("id").toInt());
}

QByteArray result(const QByteArray& id, const QByteArray& value = "{}")
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + value + "}";
}

bool isRequest(const RecordedRequest& request)
{
    const QJsonObject object = QJsonDocument::fromJson(request.body).object();
    return object.contains("method") && object.contains("id");
}

// Answers every request with the session header; the GET stream is not offered.
FakeAnswer plainServer(const RecordedRequest& request)
{
    if (request.method == "GET")
        return FakeAnswer::withStatus(405);
    if (request.method == "DELETE")
        return FakeAnswer::withStatus(200, {}, {}, {{"MCP-Session-Id", kSession}});
    if (!isRequest(request))
        return FakeAnswer::accepted({{"MCP-Session-Id", kSession}});
    return FakeAnswer::json(result(idOf(request)), {{"MCP-Session-Id", kSession}});
}

void expectNothingStray(const BridgeProcess& bridge)
{
    EXPECT_TRUE(bridge.unfinishedOutput().isEmpty()) << bridge.unfinishedOutput().toStdString();
    EXPECT_FALSE(bridge.errors().contains(kToken));
}

// The requests a session makes, every answer kind on standard output, and the session's end.
TEST(ZenquilMCPBridgeProgramTest, RelaysEachKindOfAnswerWithTheSessionHeadersAndEndsTheSession)
{
    FakeMCPHTTPServer server([](const RecordedRequest& request) -> FakeAnswer {
        if (request.method == "GET")
            return FakeAnswer::openStream("data: {\"jsonrpc\":\"2.0\",\"method\":\"pushed\"}\n\n");
        if (request.method == "DELETE")
            return FakeAnswer::withStatus(200);
        const QByteArray id = idOf(request);
        if (!isRequest(request))
            return FakeAnswer::accepted({{"MCP-Session-Id", kSession}});
        if (id == "1")
            return FakeAnswer::json(result(id, R"({"protocolVersion":"2025-11-25"})") + "\n",
                                    {{"MCP-Session-Id", kSession}, {"Set-Cookie", "track=1"}});
        if (id == "2")
            // CRLF line ends, a comment, a priming event without data, two data lines.
            return FakeAnswer::events(": hello\r\nid: p\r\ndata:\r\n\r\n"
                                      "data: {\"jsonrpc\":\"2.0\",\"method\":\"progress\"}\r\n\r\n"
                                      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":2,\ndata: \"result\":{}}\n\n",
                                      {{"mcp-session-id", kSession}});
        return FakeAnswer::accepted({{"MCP-Session-Id", kSession}});
    });
    BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
    const QByteArray initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"t  \u00e9","version":"1"}}})";
    const QByteArray initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    const QByteArray call = R"( {"id":2, "jsonrpc":"2.0","method":"tools/list"} )";
    const QByteArray noAnswer = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    bridge.writeLine(initialize);
    ASSERT_TRUE(bridge.waitForLines(1)) << bridge.errors().toStdString();
    bridge.writeLine(initialized);
    bridge.writeLine(call);
    bridge.writeLine(noAnswer);
    ASSERT_TRUE(bridge.waitForLines(4)) << bridge.errors().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("POST").size() == 4; }, 5000));
    bridge.closeInput();
    ASSERT_TRUE(bridge.waitForExit());
    EXPECT_EQ(bridge.exitCode(), 0) << bridge.errors().toStdString();
    EXPECT_EQ(bridge.errors(), "");
    expectNothingStray(bridge);

    QList<QByteArray> lines = bridge.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], result("1", R"({"protocolVersion":"2025-11-25"})"));
    // The GET stream's message may come at any point after the session exists.
    const QByteArray pushed = R"({"jsonrpc":"2.0","method":"pushed"})";
    ASSERT_TRUE(lines.removeOne(pushed)) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","method":"progress"})");
    // Data lines are joined; the join is JSON white space, kept to one line for the agent.
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":2, "result":{}})");

    const QList<RecordedRequest> posts = server.requests("POST");
    const QList<QByteArray> bodies{initialize, initialized, call, noAnswer};
    for (qsizetype i = 0; i < posts.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordedRequest& post = posts[i];
        EXPECT_EQ(post.target, "/mcp");
        EXPECT_EQ(post.body, bodies[i]);
        EXPECT_EQ(post.header("Authorization"), "Bearer " + kToken);
        EXPECT_EQ(post.header("Accept"), "application/json, text/event-stream");
        EXPECT_EQ(post.header("Content-Type"), "application/json");
        EXPECT_EQ(post.header("MCP-Protocol-Version"), "2025-11-25");
        EXPECT_EQ(post.header("Accept-Encoding"), "identity");
        EXPECT_EQ(post.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
        EXPECT_FALSE(post.header("Cookie"));
        if (i == 0)
            EXPECT_FALSE(post.header("MCP-Session-Id"));
        else
            EXPECT_EQ(post.header("MCP-Session-Id"), kSession);
    }

    const QList<RecordedRequest> gets = server.requests("GET");
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(gets[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(gets[0].header("MCP-Session-Id"), kSession);
    EXPECT_EQ(gets[0].header("MCP-Protocol-Version"), "2025-11-25");
    EXPECT_EQ(gets[0].header("Authorization"), "Bearer " + kToken);
    EXPECT_FALSE(gets[0].header("Last-Event-ID"));

    const QList<RecordedRequest> deletes = server.requests("DELETE");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].header("MCP-Session-Id"), kSession);
    EXPECT_EQ(deletes[0].header("Authorization"), "Bearer " + kToken);
    EXPECT_FALSE(deletes[0].header("Cookie"));
    EXPECT_TRUE(deletes[0].body.isEmpty());
    EXPECT_EQ(server.requests().last().method, "DELETE");
}

} // namespace
} // namespace zenquil::test
