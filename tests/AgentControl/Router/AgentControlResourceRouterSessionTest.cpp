/*
 * Drives a running service over loopback HTTP with a real MCP session and checks that its answers
 * come from the resource router. The fixture shares one store, one set of limits and one tracing
 * object between the HTTP application and the service, then hands the service a factory that wires
 * a fake diagnostics side into the router. The test registers a credential for a pane-scoped
 * caller, opens a session with it and reuses the session headers for the JSON-RPC requests. The
 * fake is kept as a borrowed pointer so that the test can see what reached it.
 */
#include "../Service/LoopbackHTTPClient.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "ResourceRouterFixture.h"

#include <QJsonArray>

namespace zenquil::resourcerouter {
namespace {

using test::LoopbackHTTPClient;
using test::rpc;

// The service builds the resource router when it is configured, and a real MCP session's
// lists, reads and calls are answered through it.
class AgentControlResourceRouterSessionTest : public ResourceRouterFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the state, settings and tracing used below come from
        // it. The factory has to be in place before configure, and the endpoint is read by the
        // tests after start.
        ResourceRouterFixture::SetUp();
        http = std::make_shared<AgentControlHTTPApplication>(store, limits, nullptr, tracing);
        service = std::make_unique<AgentControlService>(store, limits, http, tracing);
        service->setRouterFactory([this](AppState& state, AppSettings& appSettings) {
            auto fake = std::make_unique<test::FakeDiagnosticsRouting>();
            // The address is taken before the move hands ownership to the router, so this pointer
            // is good for as long as that router lives.
            serviceDiagnostics = fake.get();
            return std::make_shared<AgentControlResourceRouter>(state, appSettings, std::make_shared<NullSettingsWriter>(),
                                                                tracing, std::move(fake));
        });
        QCoro::waitFor(service->configure(appState, settings));
        QCoro::waitFor(service->start());
        ASSERT_EQ(service->state().kind, AgentControlServerState::Kind::Ready);
    }
    void TearDown() override
    {
        // The router was built on references to the fixture's state and settings, so the service
        // stops before the base fixture is torn down.
        QCoro::waitFor(service->stop());
        ResourceRouterFixture::TearDown();
    }

    // An initialised session for the caller.
    LoopbackHTTPClient::Headers open(LoopbackHTTPClient& client, const AgentControlSource& source)
    {
        // The port comes from the live endpoint, so the service must have started before this is
        // called.
        return test::openMCPSession(client, service->endpoint()->port(),
                                    service->registerCredential(source).bearerToken.toUtf8());
    }

    AgentControlLimits limits;
    std::shared_ptr<AgentControlTokenStore> store = std::make_shared<AgentControlTokenStore>(tracing);
    std::shared_ptr<AgentControlHTTPApplication> http;
    std::unique_ptr<AgentControlService> service;
    // Borrowed from the router and null until the factory has run, which the test asserts before
    // it looks at the calls.
    test::FakeDiagnosticsRouting* serviceDiagnostics = nullptr;
};

TEST_F(AgentControlResourceRouterSessionTest, ListsReadsAndCallsAnswerThroughTheRouter)
{
    LoopbackHTTPClient client(quint16(service->endpoint()->port()));
    // Pane scope on the helper pane makes its own pane readable and hides its neighbour in the
    // same tab.
    const AgentControlSource paneCaller = caller(AgentControlScope::Pane, frontendID, codexHelperID);
    const LoopbackHTTPClient::Headers headers = open(client, paneCaller);

    const QJsonObject resources = client.request("POST", "/mcp", headers, rpc("resources/list", "{}", 2))->message();
    const QJsonArray list = resources["result"]["resources"].toArray();
    ASSERT_EQ(list.size(), 9);
    EXPECT_EQ(list[0].toObject(),
              QJsonObject({{"uri", "zenquil://workspace"},
                           {"name", "Zenquil workspace"},
                           {"description", "The scoped tabs, panes, active IDs, and activity state."},
                           {"mimeType", "application/json"}}));
    // Five fixed resources come first, so index 5 is the first diagnostics entry.
    EXPECT_EQ(list[5]["uri"].toString(), "zenquil://diagnostics/summary");
    const QJsonObject templates =
        client.request("POST", "/mcp", headers, rpc("resources/templates/list", "{}", 3))->message();
    const QJsonArray templateList = templates["result"]["resourceTemplates"].toArray();
    ASSERT_EQ(templateList.size(), 4);
    EXPECT_EQ(templateList[3].toObject(),
              QJsonObject({{"uriTemplate", "zenquil://status-lines/pane/{paneID}"},
                           {"name", "Zenquil pane status"},
                           {"description", "Current structured status data for a visible pane."},
                           {"mimeType", "application/json"}}));

    // The read result carries the client's URI as sent and the scoped document.
    const QByteArray ownPane = "zenquil://panes/" + Uuid::formatLowercase(codexHelperID).toUtf8();
    // The id is sent in lower case, so the comparison below would fail if the answer carried a
    // rewritten URI.
    const QJsonObject read =
        client.request("POST", "/mcp", headers, rpc("resources/read", R"({"uri":")" + ownPane + R"("})", 4))->message();
    const QJsonObject content = read["result"]["contents"][0].toObject();
    EXPECT_EQ(content["uri"].toString(), QString::fromUtf8(ownPane));
    EXPECT_EQ(content["mimeType"].toString(), "application/json");
    EXPECT_EQ(content["text"].toString(), QString::fromUtf8(builder.paneSnapshot(*codexHelper).toJson()));

    // This pane exists and shares the caller's tab, yet the error is the one an unknown id gets,
    // so its existence is not revealed.
    const QByteArray sibling = "zenquil://panes/" + Uuid::format(claudeMainID).toUtf8();
    const QJsonObject hidden =
        client.request("POST", "/mcp", headers, rpc("resources/read", R"({"uri":")" + sibling + R"("})", 5))->message();
    EXPECT_EQ(hidden["error"]["code"].toInt(), -32602);
    EXPECT_EQ(hidden["error"]["message"].toString(), "Invalid params: Zenquil resource not found");

    // The parameter x has no equals sign and thus no value, which stops the read with the query's
    // own message.
    const QJsonObject badQuery = client.request("POST", "/mcp", headers,
                                                rpc("resources/read", R"({"uri":"zenquil://diagnostics/logs?x"})", 6))
                                     ->message();
    EXPECT_EQ(badQuery["error"]["message"].toString(), "Invalid params: Diagnostic resource query value is missing");

    const QJsonObject called = client.request("POST", "/mcp", headers,
                                              rpc("tools/call", R"({"name":"diagnostics_query_traces"})", 7))
                                   ->message();
    EXPECT_EQ(called["result"]["structuredContent"]["diagnostics"].toString(), "diagnostics_query_traces");
    ASSERT_NE(serviceDiagnostics, nullptr);
    ASSERT_EQ(serviceDiagnostics->calls.size(), 1);
    // Equality with the registered source shows that the bearer token led back to the same caller.
    EXPECT_EQ(serviceDiagnostics->calls[0].source, paneCaller);
    EXPECT_FALSE(serviceDiagnostics->offGUIThread);

    const QJsonObject tools = client.request("POST", "/mcp", headers, rpc("tools/list", "{}", 8))->message();
    EXPECT_EQ(tools["result"]["tools"].toArray().size(), 20);
}

} // namespace
} // namespace zenquil::resourcerouter
