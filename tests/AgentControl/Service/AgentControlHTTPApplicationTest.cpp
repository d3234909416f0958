#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "FakeAgentControlRouter.h"
#include "LoopbackHTTPClient.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "support/RenewingConnectionHolder.h"
#include "support/TestDeadline.h"
#include "support/TokenlessClientMix.h"

#include "AgentControl/Tools/AgentControlMutationToolCatalogue.h"
#include "Support/JsonWriter.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zenquil {
namespace {

using test::LoopbackHTTPClient;
using test::LoopbackReply;
using Headers = LoopbackHTTPClient::Headers;

// The holders' pace drops with the machine's load, as the clients' beside them does.
const long kHolderRenewalsPerSecond =
    long(zenquil::testing::RenewingConnectionHolder::kRenewalsPerSecond / zenquil::testing::testTimeScale());

template <class T>
T finish(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

QByteArray rpc(const QByteArray& method, const QByteArray& params = "{}", const QByteArray& id = "1")
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

const QByteArray kInitialize =
    rpc("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}})");

// A router that lists the tools it is given and counts how often it was asked.
class ListingRouter final : public AgentControlRouter {
public:
    explicit ListingRouter(QList<AgentControlToolDefinition> list)
        : list_(std::move(list))
    {
    }
    mutable int listed = 0;

    QList<MCPResource> resources() const override { return {}; }
    QList<MCPResourceTemplate> resourceTemplates() const override { return {}; }
    QList<AgentControlToolDefinition> tools() const override
    {
        ++listed;
        return list_;
    }
    QCoro::Task<QString> read(QString, AgentControlSource, CancelToken) override { co_return QString(); }
    QCoro::Task<MCPToolCallResult> callTool(QString, std::optional<QJsonObject>, AgentControlSource,
                                            CancelToken) override
    {
        co_return MCPToolCallResult::json("{}");
    }

    // The result as encoded afresh.
    QByteArray encoded() const
    {
        JsonWriter writer;
        AgentControlToolDefinition::writeToolList(writer, list_);
        return writer.take();
    }

private:
    QList<AgentControlToolDefinition> list_;
};

class AgentControlHTTPApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracing_.setTestCaptureEnabled(true);
        source_ = AgentControlSource{Uuid::create(), QStringLiteral("Pane A"), Uuid::create(), QStringLiteral("Tab A"),
                                     AgentControlScope::Tab};
    }
    void TearDown() override
    {
        if (application_)
            finish(application_->stop());
    }

    void start(std::shared_ptr<AgentControlRouter> router)
    {
        application_ = std::make_shared<AgentControlHTTPApplication>(store_, limits_, std::move(router), tracing_);
        port_ = quint16(finish(application_->start()));
        ASSERT_NE(port_, 0);
        token_ = store_->registerCredential(source_, limits_).bearerToken.toUtf8();
    }

    Headers headers(const std::optional<QByteArray>& session = std::nullopt, const QByteArray& token = {}) const
    {
        Headers out{{"Host", "127.0.0.1:" + QByteArray::number(port_)},
                    {"Authorization", "Bearer " + (token.isEmpty() ? token_ : token)},
                    {"Accept", "application/json, text/event-stream"},
                    {"Content-Type", "application/json"},
                    {"MCP-Protocol-Version", "2025-06-18"}};
        if (session)
            out.append({"MCP-Session-Id", *session});
        return out;
    }

    // Opens a session; its identifier.
    QByteArray initialize(LoopbackHTTPClient& client, const QByteArray& token = {})
    {
        const auto reply = client.request("POST", "/mcp", headers(std::nullopt, token), kInitialize);
        if (!reply || reply->status != 200)
            return {};
        return reply->header("MCP-Session-Id");
    }

    int recorded(const QString& name) const
    {
        int count = 0;
        for (const auto& event : tracing_.recordedEventsForTesting())
            count += event.name == name ? 1 : 0;
        return count;
    }
    SpanAttributes lastAttributes(const QString& name) const
    {
        SpanAttributes found;
        for (const auto& event : tracing_.recordedEventsForTesting())
            if (event.name == name)
                found = event.attributes;
        return found;
    }

    TracingService tracing_;
    AgentControlLimits limits_;
    std::shared_ptr<AgentControlTokenStore> store_ = std::make_shared<AgentControlTokenStore>(tracing_);
    std::shared_ptr<AgentControlHTTPApplication> application_;
    AgentControlSource source_;
    quint16 port_ = 0;
    QByteArray token_;
};

TEST_F(AgentControlHTTPApplicationTest, SessionInitializesListsCallsReadsAndEndsOverARealSocket)
{
    const auto router = std::make_shared<test::FakeAgentControlRouter>();
    start(router);
    LoopbackHTTPClient client(port_);
    ASSERT_TRUE(client.connected());

    const auto opened = client.request("POST", "/mcp", headers(), kInitialize);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 200);
    EXPECT_TRUE(opened->complete);
    EXPECT_EQ(opened->header("Content-Type"), "text/event-stream");
    const QByteArray session = opened->header("MCP-Session-Id");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromLatin1(session))
                    .hasMatch())
        << session.toStdString();
    const QJsonObject init = opened->message();
    EXPECT_EQ(init.value("id").toInt(), 1);
    EXPECT_EQ(init["result"]["protocolVersion"].toString(), "2025-06-18");
    EXPECT_EQ(init["result"]["serverInfo"]["name"].toString(), "Zenquil");
    EXPECT_EQ(init["result"]["capabilities"]["resources"]["subscribe"], QJsonValue(false));
    EXPECT_EQ(init["result"]["capabilities"]["tools"]["listChanged"], QJsonValue(false));
    const SpanAttributes bound = lastAttributes("agent_control.session.bound");
    EXPECT_EQ(bound.value("pane.id"), Uuid::format(source_.paneID));
    EXPECT_EQ(bound.value("tab.name"), "Tab A");
    EXPECT_EQ(bound.value("scope"), "tab");
    EXPECT_EQ(bound.value("result"), "bound");

    const auto initialized = client.request("POST", "/mcp", headers(session),
                                            R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    ASSERT_TRUE(initialized);
    EXPECT_EQ(initialized->status, 202);
    EXPECT_EQ(initialized->header("MCP-Session-Id"), session);

    const auto listed = client.request("POST", "/mcp", headers(session), rpc("tools/list", "{}", "\"two\""));
    ASSERT_TRUE(listed);
    const QJsonObject list = listed->message();
    EXPECT_EQ(list.value("id").toString(), "two");
    const QJsonArray tools = list["result"]["tools"].toArray();
    ASSERT_EQ(tools.size(), AgentControlMutationToolCatalogue::tools().size());
    EXPECT_EQ(tools.first()["name"].toString(), AgentControlMutationToolCatalogue::mutationNames().first());

    const auto called = client.request("POST", "/mcp", headers(session),
                                       rpc("tools/call", R"({"name":"tabs_create","arguments":{"name":"x"}})", "3"));
    ASSERT_TRUE(called);
    const QJsonObject result = called->message()["result"].toObject();
    EXPECT_EQ(result["structuredContent"]["operation"].toString(), "tabs_create");
    EXPECT_EQ(result["content"][0]["type"].toString(), "text");
    EXPECT_FALSE(result.contains("isError"));
    ASSERT_EQ(router->calls.size(), 1);
    EXPECT_EQ(router->calls[0].arguments->value("name").toString(), "x");
    EXPECT_EQ(router->calls[0].source, source_);

    const auto read = client.request("POST", "/mcp", headers(session),
                                     rpc("resources/read", R"({"uri":"zenquil://workspace"})", "4"));
    ASSERT_TRUE(read);
    const QJsonObject content = read->message()["result"]["contents"][0].toObject();
    EXPECT_EQ(content["uri"].toString(), "zenquil://workspace");
    EXPECT_EQ(content["mimeType"].toString(), "application/json");
    EXPECT_EQ(content["text"].toString(), "{\"tabs\":[]}");

    const auto templates = client.request("POST", "/mcp", headers(session), rpc("resources/templates/list", "{}", "5"));
    ASSERT_TRUE(templates);
    EXPECT_EQ(templates->message()["result"]["resourceTemplates"][0]["uriTemplate"].toString(), "zenquil://tabs/{tabID}");
    EXPECT_FALSE(router->offGUIThread);

    const auto ended = client.request("DELETE", "/mcp", headers(session));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 200);
    EXPECT_EQ(ended->header("MCP-Session-Id"), session);
    EXPECT_FALSE(store_->source(QString::fromLatin1(session)));

    const auto after = client.request("POST", "/mcp", headers(session), rpc("ping"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 401);
    EXPECT_EQ(after->errorMessage(), "Invalid Request: Unknown MCP session");
    // Every answered request gave its slot back.
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

TEST_F(AgentControlHTTPApplicationTest, EveryRefusalHasItsStatusAndText)
{
    start(std::make_shared<test::FakeAgentControlRouter>());
    LoopbackHTTPClient opener(port_);
    const QByteArray session = initialize(opener);
    ASSERT_FALSE(session.isEmpty());

    struct Case {
        const char* what;
        QByteArray method;
        QByteArray target;
        std::function<Headers(Headers)> edit;
        QByteArray body;
        int status;
        QString message;
        bool authorizationSpan;
    };
    const auto same = [](Headers h) { return h; };
    const auto without = [](const QByteArray& name) {
        return [name](Headers h) {
            h.removeIf([&](const auto& entry) { return entry.first == name; });
            return h;
        };
    };
    const auto with = [](const QByteArray& name, const QByteArray& value, std::function<Headers(Headers)> inner) {
        return [=](Headers h) {
            h = inner(h);
            h.removeIf([&](const auto& entry) { return entry.first == name; });
            h.append({name, value});
            return h;
        };
    };
    const auto sessionOnly = [&](std::function<Headers(Headers)> inner) {
        return [=](Headers h) {
            h.append({"MCP-Session-Id", session});
            return inner(h);
        };
    };
    const QString supported = "2024-11-05, 2025-03-26, 2025-06-18, 2025-11-25";
    const QList<Case> cases{
        {"trailing slash", "POST", "/mcp/", same, kInitialize, 404, "Invalid Request: Not Found", false},
        {"capital letters", "POST", "/MCP", without("Authorization"), kInitialize, 404, "Invalid Request: Not Found", false},
        {"no token", "POST", "/mcp", without("Authorization"), kInitialize, 401, "Invalid Request: Missing bearer token", true},
        {"wrong host", "POST", "/mcp", with("Host", "localhost:1", same), kInitialize, 403, "Invalid Request: Host is not allowed", true},
        {"foreign origin", "POST", "/mcp", with("Origin", "http://evil.example", same), kInitialize, 403,
         "Invalid Request: Origin is not allowed", true},
        {"unknown token", "POST", "/mcp", with("Authorization", "Bearer nope", same), kInitialize, 401,
         "Invalid Request: Invalid bearer token", true},
        {"unknown session", "POST", "/mcp", with("MCP-Session-Id", Uuid::format(Uuid::create()).toLatin1(), same), rpc("ping"),
         401, "Invalid Request: Unknown MCP session", true},
        {"GET without session", "GET", "/mcp", same, {}, 404, "Invalid Request: MCP session not found", false},
        {"batch holding initialize", "POST", "/mcp", same, "[" + kInitialize + "]", 404,
         "Invalid Request: MCP session not found", false},
        {"initialize accepting JSON only", "POST", "/mcp", with("Accept", "application/json", same), kInitialize, 406,
         "Not Acceptable: Client must accept both application/json and text/event-stream", false},
        {"initialize as text", "POST", "/mcp", with("Content-Type", "text/plain", same), kInitialize, 415,
         "Unsupported Media Type: Content-Type must be application/json", false},
        {"unsupported version", "POST", "/mcp", sessionOnly(with("MCP-Protocol-Version", "1999-01-01", same)), rpc("ping"),
         400, "Bad Request: Unsupported protocol version: 1999-01-01. Supported: " + supported, false},
        {"GET without event stream", "GET", "/mcp", sessionOnly(with("Accept", "application/json", same)), {}, 406,
         "Not Acceptable: Client must accept text/event-stream", false},
        {"GET resuming", "GET", "/mcp", sessionOnly(with("Last-Event-ID", "7", same)), {}, 400, "Invalid Last-Event-ID", false},
        {"other method", "PUT", "/mcp", sessionOnly(same), "{}", 405, "Method Not Allowed", false},
        {"empty body", "POST", "/mcp", sessionOnly(same), {}, 400, "Parse error: Empty request body", false},
        {"broken JSON", "POST", "/mcp", sessionOnly(same), "{", 400, "Parse error: Invalid JSON", false},
        {"not JSON-RPC", "POST", "/mcp", sessionOnly(same), R"({"id":{}})", 400, "Parse error: Invalid JSON-RPC message", false},
        {"initialize again", "POST", "/mcp", sessionOnly(same), kInitialize, 400, "Bad Request: Session already initialized", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int spansBefore = recorded("agent_control.request.authorization_failed");
        LoopbackHTTPClient client(port_);
        const auto reply = client.request(c.method, c.target, c.edit(headers()), c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->json().value("error").toObject().value("message").toString(), c.message);
        EXPECT_EQ(reply->header("Content-Type"), "application/json");
        EXPECT_EQ(recorded("agent_control.request.authorization_failed") - spansBefore, c.authorizationSpan ? 1 : 0);
        if (c.authorizationSpan) {
            EXPECT_EQ(lastAttributes("agent_control.request.authorization_failed").value("status"),
                      QString::number(c.status));
        }
        if (c.status == 405) {
            EXPECT_EQ(reply->header("Allow"), "GET, POST, DELETE");
        }
        EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
    }
    // None of the refusals touched the open session.
    const auto ping = opener.request("POST", "/mcp", headers(session), rpc("ping", "{}", "9"));
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->message().value("result").toObject(), QJsonObject());
}

// A client without a token may be refused as often as it likes; the log records a few of its
// refusals a second, not every one.
TEST_F(AgentControlHTTPApplicationTest, ABurstOfRefusalsIsRecordedOnlyInPart)
{
    start(std::make_shared<test::FakeAgentControlRouter>());
    const int before = recorded("agent_control.request.authorization_failed");
    QElapsedTimer clock;
    clock.start();
    constexpr int kRefusals = 200;
    for (int i = 0; i < kRefusals; ++i) {
        LoopbackHTTPClient client(port_);
        const auto reply = client.request("POST", "/mcp", headers(std::nullopt, "wrong"), kInitialize);
        ASSERT_TRUE(reply) << i;
        ASSERT_EQ(reply->status, 401) << i;
    }
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    const int recordedNow = recorded("agent_control.request.authorization_failed") - before;
    EXPECT_GE(recordedNow, 1);
    // However slowly the burst went, each second it spanned recorded 20 at most.
    EXPECT_LE(recordedNow, 20 * (seconds + 1));
    EXPECT_EQ(lastAttributes("agent_control.request.authorization_failed").value("status"), "401");
}

TEST_F(AgentControlHTTPApplicationTest, RequestErrorsTravelAsJsonRpcErrorsOfTheirRequest)
{
    start(std::make_shared<test::FakeAgentControlRouter>());
    LoopbackHTTPClient client(port_);
    const QByteArray session = initialize(client);
    struct Case {
        QByteArray body;
        int code;
        QString message;
    };
    const QList<Case> cases{
        {rpc("prompts/list", "{}", "1"), -32601, "Method not found: Unknown method: prompts/list"},
        {rpc("tools/call", R"({"name":"failing_tool"})", "2"), -32602, "Invalid params: Unknown tab"},
        {rpc("tools/call", R"({"arguments":{}})", "3"), -32602, "Invalid params: name must be a string"},
        {rpc("resources/read", R"({"uri":"zenquil://nowhere"})", "4"), -32602, "Invalid params: Unknown Zenquil resource"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const auto reply = client.request("POST", "/mcp", headers(session), c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        const QJsonObject error = reply->message().value("error").toObject();
        EXPECT_EQ(error.value("code").toInt(), c.code);
        EXPECT_EQ(error.value("message").toString(), c.message);
        EXPECT_EQ(c.message.endsWith(error["data"]["detail"].toString()), true);
        EXPECT_EQ(reply->message().value("id"), QJsonDocument::fromJson(c.body).object().value("id"));
    }
}

TEST_F(AgentControlHTTPApplicationTest, StalledBodiesNeitherStarveAPaneNorOutliveTheTimeOut)
{
    limits_.requestHeadTimeout = std::chrono::milliseconds(1500);
    start(std::make_shared<test::FakeAgentControlRouter>());
    LoopbackHTTPClient pane(port_);
    const QByteArray session = initialize(pane);
    ASSERT_FALSE(session.isEmpty());

    // More than the connection cap, each with a whole head and a body that never ends; none
    // needs a token.
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 80; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port_);
        socket->write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                      "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"jsonrpc\"");
        stalled.push_back(std::move(socket));
    }
    ASSERT_TRUE(zenquil::testing::waitForCondition(
        [&] {
            return std::all_of(stalled.begin(), stalled.end(),
                               [](const auto& s) { return s->bytesToWrite() == 0 || s->state() == QAbstractSocket::UnconnectedState; });
        },
        5000));

    const auto listed = pane.request("POST", "/mcp", headers(session), rpc("tools/list"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
    EXPECT_FALSE(listed->message()["result"]["tools"].toArray().isEmpty());

    const auto allClosed = [&] {
        return std::all_of(stalled.begin(), stalled.end(),
                           [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
    };
    EXPECT_TRUE(zenquil::testing::waitForCondition(allClosed, 3 * 1500));
    for (const auto& socket : stalled)
        EXPECT_TRUE(socket->readAll().isEmpty()) << "a stalled request must not be answered";

    // The cap has room again for the pane's next connection.
    LoopbackHTTPClient again(port_);
    const auto relisted = again.request("POST", "/mcp", headers(session), rpc("tools/list", "{}", "2"));
    ASSERT_TRUE(relisted);
    EXPECT_EQ(relisted->status, 200);
}

TEST_F(AgentControlHTTPApplicationTest, AFullCredentialGivesUpItsLeastRecentlyUsedIdleSession)
{
    start(std::make_shared<test::FakeAgentControlRouter>());
    LoopbackHTTPClient client(port_);
    // A client that reconnects without DELETE, again and again.
    QList<QByteArray> sessions;
    for (int i = 0; i < 9; ++i) {
        sessions.append(initialize(client));
        ASSERT_FALSE(sessions.last().isEmpty()) << i;
    }
    EXPECT_EQ(recorded("agent_control.session.bound"), 9);
    EXPECT_EQ(recorded("agent_control.session.closed"), 1);
    EXPECT_EQ(lastAttributes("agent_control.session.closed").value("result"), "evicted");

    const auto ping = [&](const QByteArray& session) {
        const auto reply = client.request("POST", "/mcp", headers(session), rpc("ping"));
        return reply ? std::make_pair(reply->status, reply->errorMessage()) : std::make_pair(0, QString());
    };
    EXPECT_EQ(ping(sessions[0]), std::make_pair(401, QStringLiteral("Invalid Request: Unknown MCP session")));
    // Use, not age, decides: the oldest open session was just used, so the next one goes.
    EXPECT_EQ(ping(sessions[1]).first, 200);
    ASSERT_FALSE(initialize(client).isEmpty());
    EXPECT_EQ(ping(sessions[2]), std::make_pair(401, QStringLiteral("Invalid Request: Unknown MCP session")));
    for (qsizetype i = 3; i < sessions.size(); ++i)
        EXPECT_EQ(ping(sessions[i]).first, 200) << i;
    EXPECT_EQ(ping(sessions[1]).first, 200);
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

TEST_F(AgentControlHTTPApplicationTest, AFullCredentialWhoseSessionsAreAllBusyIsRefused)
{
    limits_.maxSessionsPerCredential = 2;
    const auto router = std::make_shared<test::FakeAgentControlRouter>();
    router->slowCall = std::chrono::milliseconds(1500);
    start(router);
    LoopbackHTTPClient control(port_);
    const QByteArray first = initialize(control);
    const QByteArray second = initialize(control);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    // A GET stream is no request in flight; a tool call is.
    LoopbackHTTPClient listener(port_);
    listener.send("GET", "/mcp", headers(first), {});
    ASSERT_TRUE(listener.readHead());
    std::vector<std::unique_ptr<LoopbackHTTPClient>> callers;
    QList<LoopbackReply> heads;
    for (const QByteArray& session : {first, second}) {
        callers.push_back(std::make_unique<LoopbackHTTPClient>(port_));
        callers.back()->send("POST", "/mcp", headers(session), rpc("tools/call", R"({"name":"slow_tool"})", "7"));
        auto head = callers.back()->readHead();
        ASSERT_TRUE(head);
        heads.append(*head);
    }
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return router->calls.size() == 2; }, 3000));

    const auto third = control.request("POST", "/mcp", headers(), kInitialize);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 401);
    EXPECT_EQ(third->errorMessage(), "Invalid Request: Unable to bind MCP session");
    EXPECT_EQ(recorded("agent_control.session.closed"), 0);

    // Both calls are answered; once they are, the idle one of the two with the older use goes.
    for (std::size_t i = 0; i < callers.size(); ++i) {
        callers[i]->readBody(heads[int(i)]);
        EXPECT_TRUE(heads[int(i)].complete);
        EXPECT_EQ(heads[int(i)].message()["result"]["structuredContent"]["operation"].toString(), "slow_tool") << i;
    }
    const QByteArray fourth = initialize(control);
    ASSERT_FALSE(fourth.isEmpty());
    EXPECT_EQ(lastAttributes("agent_control.session.closed").value("result"), "evicted");
    LoopbackReply rest;
    listener.readBody(rest);
    EXPECT_TRUE(rest.complete) << "the evicted session's GET stream must end";
    const auto gone = control.request("POST", "/mcp", headers(first), rpc("ping"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->errorMessage(), "Invalid Request: Unknown MCP session");
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

TEST_F(AgentControlHTTPApplicationTest, ASessionOpenedWithoutRouterKeepsHavingNone)
{
    start(nullptr);
    LoopbackHTTPClient client(port_);
    const QByteArray early = initialize(client);
    application_->setResourceRouter(std::make_shared<test::FakeAgentControlRouter>());
    const QByteArray late = initialize(client);

    const auto earlyList = client.request("POST", "/mcp", headers(early), rpc("tools/list"));
    ASSERT_TRUE(earlyList);
    EXPECT_TRUE(earlyList->message()["result"]["tools"].toArray().isEmpty());
    const auto earlyRead =
        client.request("POST", "/mcp", headers(early), rpc("resources/read", R"({"uri":"zenquil://workspace"})", "2"));
    ASSERT_TRUE(earlyRead);
    EXPECT_EQ(earlyRead->errorMessage(), "Invalid Request: Zenquil resource session is unavailable");
    const auto earlyCall = client.request("POST", "/mcp", headers(early), rpc("tools/call", R"({"name":"x"})", "3"));
    ASSERT_TRUE(earlyCall);
    EXPECT_EQ(earlyCall->errorMessage(), "Invalid Request: Zenquil tool session is unavailable");

    const auto lateList = client.request("POST", "/mcp", headers(late), rpc("tools/list"));
    ASSERT_TRUE(lateList);
    EXPECT_EQ(lateList->message()["result"]["tools"].toArray().size(), AgentControlMutationToolCatalogue::tools().size());
}

TEST_F(AgentControlHTTPApplicationTest, ClosingSessionsByPaneAndTokenAndOnStop)
{
    start(std::make_shared<test::FakeAgentControlRouter>());
    AgentControlSource other = source_;
    other.paneID = Uuid::create();
    const QByteArray otherToken = store_->registerCredential(other, limits_).bearerToken.toUtf8();
    LoopbackHTTPClient client(port_);
    const QByteArray mine = initialize(client);
    const QByteArray theirs = initialize(client, otherToken);
    ASSERT_FALSE(mine.isEmpty());
    ASSERT_FALSE(theirs.isEmpty());

    // Only the sessions of that pane and that token.
    finish(application_->disconnectSessions(source_.paneID, AgentControlTokenHash::of(QString::fromLatin1(otherToken))));
    EXPECT_EQ(recorded("agent_control.session.closed"), 0);
    finish(application_->disconnectSessions(source_.paneID, AgentControlTokenHash::of(QString::fromLatin1(token_))));
    EXPECT_EQ(recorded("agent_control.session.closed"), 1);
    EXPECT_EQ(lastAttributes("agent_control.session.closed").value("result"), "credential_revoked");
    EXPECT_EQ(lastAttributes("agent_control.session.closed").value("pane.id"), Uuid::format(source_.paneID));
    const auto gone = client.request("POST", "/mcp", headers(mine), rpc("ping"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 401);
    const auto kept = client.request("POST", "/mcp", headers(theirs, otherToken), rpc("ping"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200);

    const int firstPort = port_;
    finish(application_->stop());
    EXPECT_EQ(lastAttributes("agent_control.session.closed").value("result"), "server_stopped");
    EXPECT_EQ(recorded("agent_control.session.closed"), 2);
    EXPECT_EQ(application_->boundPort(), 0);
    EXPECT_FALSE(store_->source(QString::fromLatin1(theirs)));

    // A new start binds anew; the old session is unknown there.
    port_ = quint16(finish(application_->start()));
    EXPECT_EQ(finish(application_->start()), port_);
    EXPECT_NE(port_, 0);
    LoopbackHTTPClient again(port_);
    const auto stale = again.request("POST", "/mcp", headers(theirs, otherToken), rpc("ping"));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 401);
    (void)firstPort;
}

TEST_F(AgentControlHTTPApplicationTest, ACancelledCallEndsItsStreamWithoutAnswer)
{
    const auto router = std::make_shared<test::FakeAgentControlRouter>();
    router->slowCall = std::chrono::milliseconds(800);
    start(router);
    LoopbackHTTPClient control(port_);
    const QByteArray session = initialize(control);

    LoopbackHTTPClient caller(port_);
    caller.send("POST", "/mcp", headers(session), rpc("tools/call", R"({"name":"slow_tool"})", "42"));
    auto head = caller.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !router->calls.isEmpty(); }, 3000));

    const auto cancelled = control.request(
        "POST", "/mcp", headers(session),
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":42}})");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 202);
    caller.readBody(*head);
    EXPECT_TRUE(head->complete);
    EXPECT_TRUE(head->events().isEmpty());
    // The work on the GUI thread is not cut short; its late result is dropped.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return router->slowCallFinished; }, 3000));
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

TEST_F(AgentControlHTTPApplicationTest, TheToolListIsTakenOncePerRouterAndAnsweredAsIfEncodedAfresh)
{
    const auto first = std::make_shared<ListingRouter>(AgentControlMutationToolCatalogue::tools());
    start(first);
    LoopbackHTTPClient client(port_);
    const QByteArray one = initialize(client);
    const QByteArray two = initialize(client);
    const auto list = [&](const QByteArray& session) {
        const auto reply = client.request("POST", "/mcp", headers(session), rpc("tools/list", "{}", "7"));
        return reply && reply->status == 200 ? reply->body : QByteArray();
    };
    for (const QByteArray& session : {one, two, one}) {
        const QByteArray body = list(session);
        EXPECT_TRUE(body.contains(first->encoded())) << body.left(200).toStdString();
    }
    EXPECT_EQ(first->listed, 1);

    // A new router is a new catalogue for the sessions opened on it; the older ones keep theirs.
    const auto second = std::make_shared<ListingRouter>(AgentControlMutationToolCatalogue::tools().mid(0, 1));
    application_->setResourceRouter(second);
    const QByteArray three = initialize(client);
    const QByteArray fromSecond = list(three);
    EXPECT_TRUE(fromSecond.contains(second->encoded()));
    EXPECT_FALSE(fromSecond.contains(first->encoded()));
    EXPECT_TRUE(list(one).contains(first->encoded()));
    EXPECT_EQ(second->listed, 1);
    EXPECT_EQ(first->listed, 1);
}

TEST_F(AgentControlHTTPApplicationTest, APaneIsServedThroughHalfAMinuteOfRenewedStalledConnections)
{
    // The limits the application runs with; only the load below changes.
    start(std::make_shared<test::FakeAgentControlRouter>());
    QByteArray session;
    {
        LoopbackHTTPClient opener(port_);
        session = initialize(opener);
    }
    ASSERT_FALSE(session.isEmpty());
    const int expectedTools = int(AgentControlMutationToolCatalogue::tools().size());

    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
    const QByteArray halfHead = "POST /mcp HTTP/1.1\r\n" + host + "Content-Type: appl";
    const QByteArray stalledBody = "POST /mcp HTTP/1.1\r\n" + host +
                                   "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"jsonrpc\"";
    // The stalled connections the server has not closed yet; none needs a token.
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    int answered = 0;
    const auto reap = [&] {
        std::erase_if(stalled, [&](const std::unique_ptr<QTcpSocket>& socket) {
            if (socket->state() != QAbstractSocket::UnconnectedState)
                return false;
            answered += socket->readAll().isEmpty() ? 0 : 1;
            return true;
        });
    };
    const auto renew = [&] {
        for (int i = 0; i < 280; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port_);
            socket->write(i < 200 ? halfHead : stalledBody);
            stalled.push_back(std::move(socket));
        }
    };

    // Ten ticks a second: each one lists the pane's tools on a connection of its own; every
    // tenth one opens the next 200 half heads and 80 stalled bodies.
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(100);
    for (int tick = 0; tick < 300; ++tick) {
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return ticks > tick; }, 5000));
        reap();
        LoopbackHTTPClient pane(port_);
        ASSERT_TRUE(pane.connected()) << "tick " << tick;
        const auto reply = pane.request("POST", "/mcp", headers(session), rpc("tools/list", "{}", QByteArray::number(tick)));
        ASSERT_TRUE(reply) << "tick " << tick;
        ASSERT_EQ(reply->status, 200) << "tick " << tick;
        ASSERT_EQ(reply->message()["result"]["tools"].toArray().size(), expectedTools) << "tick " << tick;
        if (tick % 10 == 0)
            renew();
    }
    clock.stop();

    // Every stalled one is closed in the end, none answered; the session lived throughout.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return reap(), stalled.empty(); }, 30000)) << stalled.size() << " left open";
    EXPECT_EQ(answered, 0);
    LoopbackHTTPClient last(port_);
    const auto after = last.request("POST", "/mcp", headers(session), rpc("tools/list", "{}", "\"last\""));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

TEST_F(AgentControlHTTPApplicationTest, AClientWithoutACredentialCannotTakeAPanesPlaceInAnyState)
{
    // The limits the application runs with.
    start(std::make_shared<test::FakeAgentControlRouter>());
    QByteArray session;
    {
        LoopbackHTTPClient opener(port_);
        session = initialize(opener);
    }
    ASSERT_FALSE(session.isEmpty());
    const int expectedTools = int(AgentControlMutationToolCatalogue::tools().size());

    // Each holder wants more places than there are.
    const int many = limits_.maxOpenConnections * 3 / 2;
    const zenquil::testing::TokenlessClients tokenless(port_);
    using Kind = zenquil::testing::RenewingConnectionHolder::Kind;
    const struct Holder {
        const char* what;
        QList<Kind> kinds;
    } holders[] = {
        {"partial heads", {tokenless.partialHeads(many)}},
        {"whole heads whose bodies never come", {tokenless.bodiesThatNeverCome(many)}},
        {"idle after a refusal", {tokenless.idleAfterARefusal(many)}},
        {"idle after a refusal, beside a stream of wrong tokens",
         {tokenless.idleAfterARefusal(many * 7 / 10), tokenless.wrongTokens(1)}},
    };
    // How the pane's client writes its request on a connection of its own: pauses after the
    // connection stands and between head and body.
    const struct Client {
        const char* what;
        int beforeHeadMs;
        int beforeBodyMs;
    } clients[] = {
        {"at once", 0, 0},
        {"5 ms after connecting", 5, 0},
        {"50 ms after connecting", 50, 0},
        {"body 5 ms after the head", 0, 5},
        {"body 50 ms after the head", 0, 50},
    };
    // A pane's connection admitted before any of it: it is never closed for room, whatever comes.
    LoopbackHTTPClient kept(port_);
    const auto lists = [&](LoopbackHTTPClient& client) {
        const auto reply = client.read(10000);
        return reply && reply->status == 200 && reply->message()["result"]["tools"].toArray().size() == expectedTools;
    };
    int id = 0;
    const auto keptLists = [&] {
        kept.send("POST", "/mcp", headers(session), rpc("tools/list", "{}", QByteArray::number(++id)));
        return lists(kept);
    };
    ASSERT_TRUE(keptLists());
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.what);
        zenquil::testing::RenewingConnectionHolder held(port_, holder.kinds, std::chrono::seconds(120),
                                                        kHolderRenewalsPerSecond);
        // The kept connection stays in use meanwhile: idle past the request time-out it would
        // be closed for that, not for room.
        bool holding = false;
        for (int round = 0; round < 20 && !holding; ++round) {
            holding = zenquil::testing::waitForCondition([&] { return held.holdsAll(); }, 500);
            ASSERT_TRUE(keptLists());
        }
        ASSERT_TRUE(holding);
        for (const Client& client : clients) {
            SCOPED_TRACE(client.what);
            int served = 0;
            int keptServed = 0;
            for (int i = 0; i < 30; ++i) {
                const QByteArray body = rpc("tools/list", "{}", QByteArray::number(++id));
                LoopbackHTTPClient pane(port_);
                ASSERT_TRUE(pane.connected());
                // The client's own pace, part of what is tried here.
                if (client.beforeHeadMs > 0)
                    QTest::qWait(client.beforeHeadMs);
                pane.write(LoopbackHTTPClient::head("POST", "/mcp", headers(session), body));
                if (client.beforeBodyMs > 0)
                    QTest::qWait(client.beforeBodyMs);
                pane.write(body);
                served += lists(pane) ? 1 : 0;
                keptServed += keptLists() ? 1 : 0;
            }
            EXPECT_EQ(served, 30);
            EXPECT_EQ(keptServed, 30);
        }
    }
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

// One pane's agent opens more connections than there are places, makes one admitted request
// on each and renews them before the server would close them for idling: it holds only its
// share, and another pane's new connections are served.
TEST_F(AgentControlHTTPApplicationTest, APaneHoldingItsShareLeavesPlacesForAnotherPanesNewRequests)
{
    start(std::make_shared<test::FakeAgentControlRouter>());
    QByteArray session;
    {
        LoopbackHTTPClient opener(port_);
        session = initialize(opener);
    }
    ASSERT_FALSE(session.isEmpty());
    const int expectedTools = int(AgentControlMutationToolCatalogue::tools().size());

    const AgentControlSource greedy{Uuid::create(), QStringLiteral("Pane G"), source_.tabID, source_.tabName,
                                    AgentControlScope::Tab};
    const QByteArray greedyToken = store_->registerCredential(greedy, limits_).bearerToken.toUtf8();
    // More connections than there are places.
    const auto admittedOnce = zenquil::testing::admittedOnceAndIdle(
        port_, greedyToken, limits_.maxOpenConnections + limits_.maxOpenConnections / 4, limits_.requestHeadTimeout / 4);
    zenquil::testing::RenewingConnectionHolder held(port_, {admittedOnce}, std::chrono::seconds(120),
                                                    kHolderRenewalsPerSecond);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return held.holdsAll() && held.renewals() > 0; }, 20000));

    int served = 0;
    for (int i = 0; i < 20; ++i) {
        LoopbackHTTPClient pane(port_);
        const auto reply =
            pane.request("POST", "/mcp", headers(session), rpc("tools/list", "{}", QByteArray::number(i + 2)), 10000);
        served += reply && reply->status == 200
                          && reply->message()["result"]["tools"].toArray().size() == expectedTools
                      ? 1
                      : 0;
    }
    EXPECT_EQ(served, 20);
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

// Every kind of client without a token at once, in proportions drawn from a seed, never keeps
// a pane's fresh connection from being served. A failing seed is printed; keep it as a row.
TEST_F(AgentControlHTTPApplicationTest, FreshRequestsAreServedBesideASeededMixOfClientsWithoutAToken)
{
    start(std::make_shared<test::FakeAgentControlRouter>());
    QByteArray session;
    {
        LoopbackHTTPClient opener(port_);
        session = initialize(opener);
    }
    ASSERT_FALSE(session.isEmpty());
    const int expectedTools = int(AgentControlMutationToolCatalogue::tools().size());
    const zenquil::testing::TokenlessClients tokenless(port_);

    QList<quint32> seeds;
    for (quint32 seed = 1; seed <= 20; ++seed)
        seeds.append(seed);
    seeds.append(std::random_device{}());
    int id = 0;
    for (const quint32 seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        zenquil::testing::RenewingConnectionHolder held(
            port_, tokenless.seededMix(seed, limits_.maxOpenConnections * 3 / 2), std::chrono::seconds(120),
            kHolderRenewalsPerSecond);
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return held.holdsAll(); }, 10000));
        for (int i = 0; i < 3; ++i) {
            LoopbackHTTPClient pane(port_);
            ASSERT_TRUE(pane.connected());
            const auto reply =
                pane.request("POST", "/mcp", headers(session), rpc("tools/list", "{}", QByteArray::number(++id)), 10000);
            ASSERT_TRUE(reply) << "request " << i;
            ASSERT_EQ(reply->status, 200) << "request " << i;
            EXPECT_EQ(reply->message()["result"]["tools"].toArray().size(), expectedTools);
        }
    }
    EXPECT_EQ(store_->activeRequests(source_.paneID), 0);
}

} // namespace
} // namespace zenquil
