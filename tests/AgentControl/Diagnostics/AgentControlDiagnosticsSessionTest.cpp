/*
 * Drives a running service over HTTP and checks how its MCP answers for tools and resources are
 * ordered, routed, limited by scope and capped. Each test opens one session per caller scope,
 * keeps the headers that come back, and passes them with every later JSON-RPC request. Expected
 * list entries come from a diagnostics router built directly on the same state and settings, so
 * the lists are compared with the router's own definitions rather than copied text.
 */
#include "../Service/LoopbackHTTPClient.h"
#include "DiagnosticsReaderFixture.h"

#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Router/AgentControlMutationRouter.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Platform/Tracing/TracingService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zenquil::diagnosticstest {
namespace {

using test::LoopbackHTTPClient;
using test::rpc;

// The service as the application sets it up: its resource router answers the diagnostics
// side with the diagnostics router, through a real MCP session over the loopback socket.
class AgentControlDiagnosticsSessionTest : public DiagnosticsReaderFixture {
protected:
    void SetUp() override
    {
        // The HTTP application and the service share one token store, so a credential registered
        // through the service can be recognised when a request arrives.
        http = std::make_shared<AgentControlHTTPApplication>(store, limits, nullptr, TracingService::shared());
        service = std::make_unique<AgentControlService>(store, limits, http, TracingService::shared());
        // The router factory is set before start, so no session can be opened without it.
        service->setRouterFactory(&AgentControlResourceRouter::make);
        QCoro::waitFor(service->configure(appState, appSettings));
        QCoro::waitFor(service->start());
        // A fatal failure here makes GoogleTest skip the test body, which dereferences endpoint()
        // freely; TearDown still runs.
        ASSERT_EQ(service->state().kind, AgentControlServerState::Kind::Ready);
    }
    void TearDown() override { QCoro::waitFor(service->stop()); }

    // Registers a credential for the source, so the session acts with that source's scope. The
    // returned headers belong to this session and must go with each send made on its behalf.
    LoopbackHTTPClient::Headers open(LoopbackHTTPClient& client, const AgentControlSource& source)
    {
        return test::openMCPSession(client, service->endpoint()->port(),
                                    service->registerCredential(source).bearerToken.toUtf8());
    }

    // The const return makes operator[] on the temporary pick the read-only overload, which yields
    // a value and inserts nothing. A failed request is recorded and gives an empty object, so
    // chained lookups fall back to defaults such as 0 or an empty array instead of crashing.
    const QJsonObject send(LoopbackHTTPClient& client, const LoopbackHTTPClient::Headers& headers, const QByteArray& method,
                     const QByteArray& params)
    {
        const auto reply = client.request("POST", "/mcp", headers, rpc(method, params, ++nextID));
        EXPECT_TRUE(reply) << method.constData();
        return reply ? reply->message() : QJsonObject();
    }

    // Members are destroyed in reverse order: the service goes first, and the limits and store it
    // was built with go last.
    AgentControlLimits limits;
    std::shared_ptr<AgentControlTokenStore> store = std::make_shared<AgentControlTokenStore>(TracingService::shared());
    std::shared_ptr<AgentControlHTTPApplication> http;
    std::unique_ptr<AgentControlService> service;
    // Incremented before use, so the first request made by send has id 2, and ids stay distinct
    // across clients within a test.
    int nextID = 1;
};

TEST_F(AgentControlDiagnosticsSessionTest, ListsPutTheDiagnosticsToolsFirstAndTheirResourcesLast)
{
    LoopbackHTTPClient client(quint16(service->endpoint()->port()));
    const auto headers = open(client, caller(AgentControlScope::Pane));
    const AgentControlDiagnosticsRouter reference(appState, appSettings);

    const QJsonArray tools = send(client, headers, "tools/list", "{}")["result"]["tools"].toArray();
    const QStringList mutations = AgentControlMutationRouter::mutationNames();
    // Fatal, because the loops below index by position: diagnostics at 0 to 3, mutations from 4
    // on.
    ASSERT_EQ(tools.size(), 4 + mutations.size());
    const QList<AgentControlToolDefinition> diagnostics = reference.tools();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tools[i]["name"].toString(), diagnostics[i].name);
        EXPECT_EQ(tools[i]["description"].toString(), diagnostics[i].description);
        EXPECT_EQ(tools[i]["inputSchema"].toObject(), diagnostics[i].inputSchema.value()) << i;
    }
    for (int i = 0; i < mutations.size(); ++i)
        EXPECT_EQ(tools[4 + i]["name"].toString(), mutations[i]);

    const QJsonArray resources = send(client, headers, "resources/list", "{}")["result"]["resources"].toArray();
    // Of the nine entries, index 4 is notifications and 5 to 8 are diagnostics; 0 to 3 are not
    // compared here.
    ASSERT_EQ(resources.size(), 9);
    EXPECT_EQ(resources[4]["uri"].toString(), QStringLiteral("zenquil://notifications"));
    const QList<MCPResource> diagnosticResources = reference.resources();
    for (int i = 0; i < 4; ++i) {
        // Whole objects are compared, so an extra or missing field fails too. Each diagnostic
        // resource must have a description, since the optional is dereferenced.
        EXPECT_EQ(resources[5 + i].toObject(), QJsonObject({{"uri", diagnosticResources[i].uri},
                                                            {"name", diagnosticResources[i].name},
                                                            {"description", *diagnosticResources[i].description},
                                                            {"mimeType", "application/json"}}));
    }
}

TEST_F(AgentControlDiagnosticsSessionTest, ReadsAndCallsReachTheDiagnosticsRouter)
{
    LoopbackHTTPClient client(quint16(service->endpoint()->port()));
    const auto pane = open(client, caller(AgentControlScope::Pane));

    const QJsonObject summary =
        send(client, pane, "resources/read", R"({"uri":"zenquil://diagnostics/summary"})")["result"]["contents"][0]
            .toObject();
    EXPECT_EQ(summary["mimeType"].toString(), QStringLiteral("application/json"));
    // The resource body travels as a JSON string inside the reply, so it needs a second parse.
    const QJsonObject document = QJsonDocument::fromJson(summary["text"].toString().toUtf8()).object();
    EXPECT_EQ(document["currentScope"].toString(), QStringLiteral("pane"));
    EXPECT_EQ(document["workspace"]["tabs"].toArray().size(), 1);

    const QJsonObject logs = send(client, pane, "resources/read", R"({"uri":"zenquil://diagnostics/logs"})");
    EXPECT_EQ(logs["error"]["code"].toInt(), -32600);
    EXPECT_EQ(logs["error"]["message"].toString(),
              QStringLiteral("Invalid Request: global scope is required; current scope is pane"));
    // "yes" is not a boolean, yet the expected code is Invalid Request (-32600), as for the
    // refused log read, and not Invalid params (-32602).
    const QJsonObject debug =
        send(client, pane, "tools/call", R"({"name":"debug_set_mode","arguments":{"enabled":"yes"}})");
    EXPECT_EQ(debug["error"]["code"].toInt(), -32600);

    // Scope belongs to the session, so the global caller gets its own client and credential.
    LoopbackHTTPClient globalClient(quint16(service->endpoint()->port()));
    const auto global = open(globalClient, caller(AgentControlScope::Global));
    const QJsonObject traces =
        send(globalClient, global, "tools/call", R"({"name":"diagnostics_query_traces","arguments":{"limit":500}})");
    const QJsonObject result = traces["result"].toObject();
    // The reply echoes the limit actually applied: 500 was requested and 200 is expected.
    EXPECT_EQ(result["structuredContent"]["metadata"]["query"]["limit"].toInteger(), 200);
    EXPECT_EQ(result["content"].toArray().size(), 1);
    EXPECT_FALSE(result["isError"].toBool());
    // Only the capital D differs from the name used above, so tool names must match case exactly.
    const QJsonObject unknown = send(globalClient, global, "tools/call", R"({"name":"Diagnostics_query_traces"})");
    EXPECT_EQ(unknown["error"]["message"].toString(), QStringLiteral("Invalid params: Unknown Zenquil diagnostic tool"));
    const QJsonObject limited = send(globalClient, global, "resources/read",
                                     R"({"uri":"zenquil://diagnostics/invariants?limit=500"})");
    const QJsonObject invariants =
        QJsonDocument::fromJson(limited["result"]["contents"][0]["text"].toString().toUtf8()).object();
    // The limit arrives in the URI query here and has a lower cap: 500 becomes 50.
    EXPECT_EQ(invariants["metadata"]["query"]["limit"].toInteger(), 50);
}

} // namespace
} // namespace zenquil::diagnosticstest
