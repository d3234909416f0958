/*
 * Runs the bridge program as a child process and judges it from outside: by the requests a
 * scripted HTTP server recorded, the lines on standard output, the error output and the exit
 * status. Most tests give FakeMCPHTTPServer a function from request to answer, start a
 * BridgeProcess on its endpoint and write JSON-RPC lines to it. The answer to initialize usually
 * carries the session id, and the event stream, the session header on later requests and the
 * closing DELETE all depend on it. Tests therefore wait for that first line before they go on, and
 * for the exit before they judge the errors.
 */
#include "BridgeProcess.h"
#include "FakeMCPHTTPServer.h"
#include "support/TestDeadline.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace zenquil::test {
namespace {

// Also the text expectNothingStray searches the error output for, so it must not occur there for
// another reason.
const QByteArray kToken = "tok-Secret_1";
const QByteArray kSession = "session-A";

// Returns the id as text, ready to compare or to splice into an answer. A body without a numeric
// id, such as a notification or the empty body of a GET, gives "0", so tests number their requests
// from 1.
QByteArray idOf(const RecordedRequest& request)
{
    return QByteArray::number(QJsonDocument::fromJson(request.body).object().value("id").toInt());
}

// The value is inserted as raw JSON, so a string has to bring its own quotes.
QByteArray result(const QByteArray& id, const QByteArray& value = "{}")
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + value + "}";
}

// A notification has a method but no id and expects no answer; an empty or unreadable body parses
// to an empty object and is no request either.
bool isRequest(const RecordedRequest& request)
{
    const QJsonObject object = QJsonDocument::fromJson(request.body).object();
    return object.contains("method") && object.contains("id");
}

// Answers every request with the session header; the GET stream is not offered.
FakeAnswer plainServer(const RecordedRequest& request)
{
    // GET and DELETE are sorted out before the body is looked at, because without a body they
    // would pass for notifications below.
    if (request.method == "GET")
        return FakeAnswer::withStatus(405);
    if (request.method == "DELETE")
        return FakeAnswer::withStatus(200, {}, {}, {{"MCP-Session-Id", kSession}});
    if (!isRequest(request))
        return FakeAnswer::accepted({{"MCP-Session-Id", kSession}});
    return FakeAnswer::json(result(idOf(request)), {{"MCP-Session-Id", kSession}});
}

// Meant for after the exit, when both outputs are complete.
void expectNothingStray(const BridgeProcess& bridge)
{
    EXPECT_TRUE(bridge.unfinishedOutput().isEmpty()) << bridge.unfinishedOutput().toStdString();
    EXPECT_FALSE(bridge.errors().contains(kToken));
}

// The requests a session makes, every answer kind on standard output, and the session's end.
TEST(ZenquilMCPBridgeProgramTest, RelaysEachKindOfAnswerWithTheSessionHeadersAndEndsTheSession)
{
    // The GET stream delivers one message and then stays open, so the bridge itself has to end it
    // when its input closes.
    FakeMCPHTTPServer server([](const RecordedRequest& request) -> FakeAnswer {
        if (request.method == "GET")
            return FakeAnswer::openStream("data: {\"jsonrpc\":\"2.0\",\"method\":\"pushed\"}\n\n");
        if (request.method == "DELETE")
            return FakeAnswer::withStatus(200);
        const QByteArray id = idOf(request);
        if (!isRequest(request))
            return FakeAnswer::accepted({{"MCP-Session-Id", kSession}});
        // The body ends in a line feed that must not produce an extra line on standard output, and
        // the cookie must not come back: the header checks below look for it on the later
        // requests.
        if (id == "1")
            return FakeAnswer::json(result(id, R"({"protocolVersion":"2025-11-25"})") + "\n",
                                    {{"MCP-Session-Id", kSession}, {"Set-Cookie", "track=1"}});
        // The session header is in lower case here, since header names do not depend on case. Of
        // the three events the priming one has no data and gives no line, so this answer adds two
        // lines: the progress message and the answer to 2.
        if (id == "2")
            // CRLF line ends, a comment, a priming event without data, two data lines.
            return FakeAnswer::events(": hello\r\nid: p\r\ndata:\r\n\r\n"
                                      "data: {\"jsonrpc\":\"2.0\",\"method\":\"progress\"}\r\n\r\n"
                                      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":2,\ndata: \"result\":{}}\n\n",
                                      {{"mcp-session-id", kSession}});
        // Request 3 is acknowledged without a JSON-RPC answer. It adds no line, and the bridge
        // still has to end cleanly.
        return FakeAnswer::accepted({{"MCP-Session-Id", kSession}});
    });
    BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
    const QByteArray initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"t  \u00e9","version":"1"}}})";
    const QByteArray initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    // The blanks at both ends and the unusual key order serve the same check: the body has to
    // arrive exactly like this.
    const QByteArray call = R"( {"id":2, "jsonrpc":"2.0","method":"tools/list"} )";
    const QByteArray noAnswer = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    bridge.writeLine(initialize);
    // The session id comes with this answer, and the checks below expect it on each later POST.
    ASSERT_TRUE(bridge.waitForLines(1)) << bridge.errors().toStdString();
    bridge.writeLine(initialized);
    bridge.writeLine(call);
    bridge.writeLine(noAnswer);
    // Four lines: the answer to initialize, the pushed message, the progress message and the
    // answer to 2.
    ASSERT_TRUE(bridge.waitForLines(4)) << bridge.errors().toStdString();
    // Request 3 leaves no line to wait for, so its arrival is awaited at the server before the
    // input closes.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return server.requests("POST").size() == 4; }, 5000));
    bridge.closeInput();
    ASSERT_TRUE(bridge.waitForExit());
    EXPECT_EQ(bridge.exitCode(), 0) << bridge.errors().toStdString();
    EXPECT_EQ(bridge.errors(), "");
    expectNothingStray(bridge);

    // The first line is certain, because the GET stream needs the session that this answer
    // creates. Once the pushed message is taken out, the other two keep fixed places.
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
    // Compares by position, so it also checks that the messages went out in the order they were
    // written.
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
        // The first POST cannot name a session yet; the server hands out the id in its answer.
        if (i == 0)
            EXPECT_FALSE(post.header("MCP-Session-Id"));
        else
            EXPECT_EQ(post.header("MCP-Session-Id"), kSession);
    }

    // The stream never ended by itself, so there is one GET, with nothing to resume from.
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
    // Last among all methods: nothing follows the DELETE, neither a POST nor another GET.
    EXPECT_EQ(server.requests().last().method, "DELETE");
}

// The frame takes 44 bytes, 41 before the padding and 3 after it, so size must be at least 44. For
// 1048576 that leaves 1048532 letters, and the tests can hit the limit to the byte.
QByteArray oneMebibyteAnswer(qsizetype size)
{
    // {"jsonrpc":"2.0","id":1,"result":{"pad":"xxx…"}} of exactly `size` bytes.
    const QByteArray head = R"({"jsonrpc":"2.0","id":1,"result":{"pad":")";
    const QByteArray tail = R"("}})";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

struct FailureCase {
    const char* name;
    // Gets the POST itself, since the redirect case reads the server's port from its Host header;
    // the other cases ignore it.
    std::function<FakeAnswer(const RecordedRequest&)> initializeAnswer;
    QByteArray description; // after "Zenquil MCP bridge failed: "
};

// The first answer decides: each error status, a redirect, an oversize answer, a cut-off
// answer, each with one failure line, exit status 1 and nothing on standard output.
TEST(ZenquilMCPBridgeProgramTest, AFailedAnswerEndsTheBridgeWithItsOneLine)
{
    // 605 characters, so the description is far too long. Its fixed beginning up to the
    // parenthesis takes 47 characters and "text/" 5 more, which leaves room for 248 of the 600
    // letters; the closing parenthesis is cut off. The bridge's own prefix does not count towards
    // the 300.
    const QByteArray longType = "text/" + QByteArray(600, 'y');
    const QList<FailureCase> cases{
        {"400", [](auto&) { return FakeAnswer::withStatus(400, "application/json", "{}"); }, "Internal error: Bad request"},
        {"401",
         [](auto&) { return FakeAnswer::withStatus(401, "application/json", "{}", {{"WWW-Authenticate", "Bearer"}}); },
         "Internal error: Authentication required"},
        {"403", [](auto&) { return FakeAnswer::withStatus(403); }, "Internal error: Access forbidden"},
        {"404 without a session", [](auto&) { return FakeAnswer::withStatus(404); }, "Internal error: Endpoint not found"},
        {"405", [](auto&) { return FakeAnswer::withStatus(405); }, "Internal error: Server does not support streaming"},
        {"408", [](auto&) { return FakeAnswer::withStatus(408); }, "Internal error: Request timeout"},
        {"429", [](auto&) { return FakeAnswer::withStatus(429); }, "Internal error: Too many requests"},
        {"500", [](auto&) { return FakeAnswer::withStatus(500); }, "Internal error: Server error: 500"},
        {"503", [](auto&) { return FakeAnswer::withStatus(503, "text/plain", "busy"); }, "Internal error: Server error: 503"},
        {"redirect, not followed",
         [](const RecordedRequest& r) {
             // Points back to the same server under another path, so a bridge that followed it
             // would be caught twice: by a second request and by a target other than /mcp.
             return FakeAnswer::withStatus(307, "text/html", "", {{"Location", "http://127.0.0.1:" + r.header("Host")->split(':').last() + "/elsewhere"}});
         },
         "Internal error: Unexpected HTTP response: 307 (text/html)"},
        {"oversize JSON answer", [](auto&) { return FakeAnswer::json(oneMebibyteAnswer(1048577)); },
         "Internal error: MCP message exceeds the allowed size."},
        {"oversize event",
         [](auto&) { return FakeAnswer::events("data: " + oneMebibyteAnswer(1048577) + "\n\n"); },
         "Internal error: MCP message exceeds the allowed size."},
        {"connection closed without an answer", [](auto&) { return FakeAnswer::close(); },
         "Transport error: The server closed the connection before answering."},
        {"a description cut at 300 characters", [&](auto&) { return FakeAnswer::withStatus(418, longType); },
         ("Internal error: Unexpected HTTP response: 418 (" + longType).left(300)},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        FakeMCPHTTPServer server([&](const RecordedRequest& request) {
            return request.method == "POST" ? failure.initializeAnswer(request) : FakeAnswer::withStatus(405);
        });
        BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
        // The input stays open after this line, so the exit below can only come from the failed
        // answer.
        bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
        ASSERT_TRUE(bridge.waitForExit()) << "the bridge kept running";
        EXPECT_EQ(bridge.exitCode(), 1);
        EXPECT_TRUE(bridge.lines().isEmpty());
        expectNothingStray(bridge);
        EXPECT_EQ(bridge.errors(), "Zenquil MCP bridge failed: " + failure.description + "\n");
        // Never sent twice: a tool call may change the workspace.
        EXPECT_EQ(server.requests("POST").size(), 1);
        for (const RecordedRequest& request : server.requests())
            EXPECT_EQ(request.target, "/mcp");
    }
}

// The largest message passes whole; the session id, once known, is dropped by a 404.
TEST(ZenquilMCPBridgeProgramTest, ALargestAnswerPassesAndAnExpiredSessionEndsTheBridge)
{
    // Exactly 1 MiB, the largest size allowed; the oversize cases above use one byte more.
    const QByteArray largest = oneMebibyteAnswer(1048576);
    FakeMCPHTTPServer server([&](const RecordedRequest& request) {
        if (request.method != "POST")
            return FakeAnswer::withStatus(405);
        if (idOf(request) == "1")
            return FakeAnswer::json(largest, {{"MCP-Session-Id", kSession}});
        // The same status reads "Endpoint not found" in the cases above. With a session known it
        // means that the session has expired.
        return FakeAnswer::withStatus(404, "application/json", "{}");
    });
    BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
    bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    ASSERT_TRUE(bridge.waitForLines(1));
    EXPECT_EQ(bridge.lines()[0], largest);
    bridge.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    ASSERT_TRUE(bridge.waitForExit());
    EXPECT_EQ(bridge.exitCode(), 1);
    EXPECT_EQ(bridge.errors(), "Zenquil MCP bridge failed: Internal error: Session expired\n");
    // The session is gone, so no DELETE names it.
    EXPECT_TRUE(server.requests("DELETE").isEmpty());
}

TEST(ZenquilMCPBridgeProgramTest, ARefusedConnectionEndsTheBridge)
{
    // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
    // nothing listens there when the bridge connects and the connection is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    BridgeProcess bridge =
        BridgeProcess::forEndpoint("http://127.0.0.1:" + QByteArray::number(closedPort) + "/mcp", kToken);
    bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    ASSERT_TRUE(bridge.waitForExit());
    EXPECT_EQ(bridge.exitCode(), 1);
    EXPECT_EQ(bridge.errors(), "Zenquil MCP bridge failed: Transport error: Connection refused\n");
    EXPECT_TRUE(bridge.lines().isEmpty());
}

// One failed send ends the bridge at once, also while another request is still unanswered.
TEST(ZenquilMCPBridgeProgramTest, AFailedSendEndsTheBridgeWhileOthersAreStillOpen)
{
    // The id decides: 1 opens the session, 2 is never answered, and anything later fails with 500.
    FakeMCPHTTPServer server([](const RecordedRequest& request) {
        if (request.method != "POST")
            return FakeAnswer::withStatus(405);
        const QByteArray id = idOf(request);
        if (id == "1")
            return FakeAnswer::json(result(id), {{"MCP-Session-Id", kSession}});
        if (id == "2")
            return FakeAnswer::hang();
        return FakeAnswer::withStatus(500);
    });
    BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
    bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    ASSERT_TRUE(bridge.waitForLines(1));
    bridge.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{}})");
    // Request 2 must have reached the server before 3 is written, or the failure might come while
    // nothing else is open.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return server.requests("POST").size() == 2; }, 5000));
    bridge.writeLine(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    // Request 2 never gets an answer, so a bridge that waited for its open requests would run into
    // this limit.
    ASSERT_TRUE(bridge.waitForExit(5000)) << "a hanging request held the bridge";
    EXPECT_EQ(bridge.exitCode(), 1);
    EXPECT_EQ(bridge.errors(), "Zenquil MCP bridge failed: Internal error: Server error: 500\n");
    // The session still ends on the server.
    ASSERT_EQ(server.requests("DELETE").size(), 1);
    EXPECT_EQ(server.requests("DELETE")[0].header("MCP-Session-Id"), kSession);
}

struct DeleteCase {
    const char* name;
    FakeAnswer answer;
};

// The DELETE's outcome never changes the clean end, and one that never comes costs at most
// about two seconds.
TEST(ZenquilMCPBridgeProgramTest, TheClosingDeleteIsBoundedAndItsOutcomeIgnored)
{
    for (const DeleteCase& deletion : {DeleteCase{"never answered", FakeAnswer::hang()},
                                       DeleteCase{"refused with 500", FakeAnswer::withStatus(500)},
                                       DeleteCase{"closed", FakeAnswer::close()}}) {
        SCOPED_TRACE(deletion.name);
        // Everything but the DELETE goes to plainServer, whose session header is what makes the
        // bridge send a DELETE at all.
        FakeMCPHTTPServer server([&](const RecordedRequest& request) {
            return request.method == "DELETE" ? deletion.answer : plainServer(request);
        });
        BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
        bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
        ASSERT_TRUE(bridge.waitForLines(1));
        // Started before the input closes, so it covers the whole shutdown. The limit of 4.5
        // seconds, scaled to the machine, leaves room above the two seconds for the process to
        // end.
        QElapsedTimer closing;
        closing.start();
        bridge.closeInput();
        ASSERT_TRUE(bridge.waitForExit(10000));
        EXPECT_LT(closing.elapsed(), zenquil::testing::scaledDeadlineMs(4500));
        EXPECT_EQ(bridge.exitCode(), 0);
        EXPECT_EQ(bridge.errors(), "");
        // One request in each case: neither a 500 nor a dropped connection leads to a second try.
        EXPECT_EQ(server.requests("DELETE").size(), 1);
    }
}

// The answer carries no session header, which leaves nothing to stream from and nothing to delete.
// A GET or DELETE sent anyway would get a 405 and still be recorded, so the checks below would see
// it.
TEST(ZenquilMCPBridgeProgramTest, NoSessionMeansNoDelete)
{
    FakeMCPHTTPServer server([](const RecordedRequest& request) {
        return request.method == "POST" ? FakeAnswer::json(result(idOf(request))) : FakeAnswer::withStatus(405);
    });
    BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
    bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    ASSERT_TRUE(bridge.waitForLines(1));
    bridge.closeInput();
    ASSERT_TRUE(bridge.waitForExit());
    EXPECT_EQ(bridge.exitCode(), 0);
    EXPECT_TRUE(server.requests("DELETE").isEmpty());
    EXPECT_TRUE(server.requests("GET").isEmpty()); // it waits for a session first
    for (const RecordedRequest& post : server.requests("POST"))
        EXPECT_FALSE(post.header("MCP-Session-Id"));
}

// A GET stream that ends reconnects after the server's retry interval, resuming from the last
// event id; 405 stops it for good.
TEST(ZenquilMCPBridgeProgramTest, TheEventStreamReconnectsWithTheLastEventIDUntil405)
{
    // Counts the GETs including the one being answered, so it selects the answer for the first,
    // second and third.
    int gets = 0;
    FakeMCPHTTPServer server([&](const RecordedRequest& request) {
        if (request.method != "GET")
            return plainServer(request);
        ++gets;
        // The retry field sets the wait before reconnecting to 50 ms. The second answer names
        // none, so that interval is expected to stay in force.
        if (gets == 1)
            return FakeAnswer::events("retry: 50\nid: 7\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"first\"}\n\n");
        if (gets == 2)
            return FakeAnswer::events("id: 8\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"second\"}\n\n");
        return FakeAnswer::withStatus(405);
    });
    BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
    bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    // The answer to initialize and one message from each of the two streams.
    ASSERT_TRUE(bridge.waitForLines(3));
    // Six retry intervals: time for the third GET to arrive, and for a fourth to show up if the
    // 405 had not stopped the stream.
    QTest::qWait(300);
    EXPECT_EQ(gets, 3);
    const QList<RecordedRequest> streams = server.requests("GET");
    ASSERT_EQ(streams.size(), 3);
    EXPECT_FALSE(streams[0].header("Last-Event-ID"));
    EXPECT_EQ(streams[1].header("Last-Event-ID"), "7");
    EXPECT_EQ(streams[2].header("Last-Event-ID"), "8");
    // Two waits of 50 ms fit easily; a bridge that ignored the retry field and waited for seconds
    // would not.
    EXPECT_LT(streams[2].receivedAtMs - streams[0].receivedAtMs, 2000);
    EXPECT_EQ(bridge.lines()[1], R"({"jsonrpc":"2.0","method":"first"})");
    EXPECT_EQ(bridge.lines()[2], R"({"jsonrpc":"2.0","method":"second"})");
    bridge.closeInput();
    ASSERT_TRUE(bridge.waitForExit());
    EXPECT_EQ(bridge.exitCode(), 0);
    EXPECT_EQ(bridge.errors(), "");
}

// However the input's end meets the event stream (reconnecting at once, held open, never
// answered) and the requests still going out, the event stream has ended before the DELETE:
// nothing reaches the server after it. ZENQUIL_BRIDGE_SEED replays one printed seed.
TEST(ZenquilMCPBridgeProgramTest, NoRequestFollowsTheClosingDelete)
{
    // A seed from the environment runs alone; otherwise 1 to 24 run in turn.
    std::vector<unsigned> seeds;
    if (const char* one = std::getenv("ZENQUIL_BRIDGE_SEED"))
        seeds.push_back(unsigned(std::strtoul(one, nullptr, 10)));
    else
        for (unsigned seed = 1; seed <= 24; ++seed)
            seeds.push_back(seed);
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (ZENQUIL_BRIDGE_SEED=" + std::to_string(seed) + ")");
        // The standard fixes this generator's numbers, and the draws below use a plain remainder
        // instead of a library distribution, so a seed means the same run everywhere. The draws
        // come in the order stream, GETs, pings; one added or moved in between changes what a
        // printed seed replays.
        std::mt19937 random(seed);
        enum class Stream { Reconnecting, Open, Unanswered };
        // The divisor has to match the number of enumerators.
        const Stream stream = Stream(random() % 3);
        FakeMCPHTTPServer server([&](const RecordedRequest& request) {
            if (request.method != "GET")
                return plainServer(request);
            // Reconnecting ends each stream at once and asks for the next after 1 ms, so GETs keep
            // coming. Open sends headers but never ends, and Unanswered leaves the GET without any
            // answer; in both the bridge has to break off the request itself.
            switch (stream) {
            case Stream::Reconnecting:
                return FakeAnswer::events("retry: 1\n\n");
            case Stream::Open:
                return FakeAnswer::openStream();
            case Stream::Unanswered:
                break;
            }
            return FakeAnswer::hang();
        });
        BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
        bridge.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
        ASSERT_TRUE(bridge.waitForLines(1)) << bridge.errors().toStdString();
        // The moment: after some of the stream's requests, with some calls still going out.
        const int gets = stream == Stream::Reconnecting ? int(random() % 6) : int(random() % 2);
        // A reconnecting stream is awaited for 0 to 5 GETs, the other two for 0 or 1, because they
        // never end and so never bring a second. At least that many, since reconnecting goes on
        // during the wait.
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return server.requests("GET").size() >= gets; }));
        // Zero to two calls, numbered from 2 because initialize has 1. Nobody waits for their
        // answers, so the input closes while they may still be on the way.
        const int pings = int(random() % 3);
        for (int i = 0; i < pings; ++i)
            bridge.writeLine(R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i + 2) + R"(,"method":"ping"})");
        bridge.closeInput();
        ASSERT_TRUE(bridge.waitForExit());
        EXPECT_EQ(bridge.exitCode(), 0) << bridge.errors().toStdString();
        // Every connection closed: the server has read all there was.
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return server.openConnections() == 0; }));
        ASSERT_EQ(server.requests("DELETE").size(), 1);
        EXPECT_EQ(server.requests().last().method, "DELETE")
            << "stream " << int(stream) << ", " << gets << " GETs, " << pings << " pings";
    }
}

struct ConfigurationCase {
    const char* name;
    // No value leaves the variable unset, while an empty string sets it to nothing; for the
    // endpoint both have to read as missing.
    std::optional<QString> endpoint;
    std::optional<QString> token;
    QByteArray description;
};

TEST(ZenquilMCPBridgeProgramTest, EachConfigurationErrorIsItsOneLine)
{
    const QString valid = QStringLiteral("http://127.0.0.1:49152/mcp");
    // The case with two errors fixes the order of the checks: the endpoint's trailing slash is
    // reported, not the absent token. A host name is refused even where the same address in
    // numbers gets through to the token check.
    const QList<ConfigurationCase> cases{
        {"no endpoint", std::nullopt, QStringLiteral("tok"), "The Agent Control endpoint is missing."},
        {"empty endpoint", QString(), QStringLiteral("tok"), "The Agent Control endpoint is missing."},
        {"localhost", QStringLiteral("http://localhost:49152/mcp"), QStringLiteral("tok"),
         "The Agent Control endpoint is invalid."},
        {"invalid endpoint and no token", QStringLiteral("http://127.0.0.1:49152/mcp/"), std::nullopt,
         "The Agent Control endpoint is invalid."},
        {"no token", valid, std::nullopt, "The Agent Control credential is missing."},
        {"token with a blank", valid, QStringLiteral("a b"), "The Agent Control credential is invalid."},
    };
    for (const ConfigurationCase& configuration : cases) {
        SCOPED_TRACE(configuration.name);
        QMap<QString, QString> variables;
        if (configuration.endpoint)
            variables.insert(QStringLiteral("ZENQUIL_MCP_ENDPOINT"), *configuration.endpoint);
        if (configuration.token)
            variables.insert(QStringLiteral("ZENQUIL_MCP_TOKEN"), *configuration.token);
        // The input is neither written nor closed, so the bridge has to stop because of its
        // configuration alone.
        BridgeProcess bridge(variables);
        ASSERT_TRUE(bridge.waitForExit());
        EXPECT_EQ(bridge.exitCode(), 1);
        EXPECT_EQ(bridge.errors(), "Zenquil MCP bridge failed: " + configuration.description + "\n");
        EXPECT_TRUE(bridge.lines().isEmpty());
        EXPECT_TRUE(bridge.unfinishedOutput().isEmpty());
    }
}

// Started on a reachable endpoint with standard input closed at once: a clean end, silent.
TEST(ZenquilMCPBridgeProgramTest, ClosedInputAtOnceIsACleanSilentEnd)
{
    FakeMCPHTTPServer server(plainServer);
    BridgeProcess bridge = BridgeProcess::forEndpoint(server.endpoint(), kToken);
    bridge.closeInput();
    ASSERT_TRUE(bridge.waitForExit());
    EXPECT_EQ(bridge.exitCode(), 0);
    EXPECT_EQ(bridge.errors(), "");
    EXPECT_TRUE(bridge.lines().isEmpty());
    // Without a message there is no session, so not even a GET or a DELETE goes out.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace zenquil::test
