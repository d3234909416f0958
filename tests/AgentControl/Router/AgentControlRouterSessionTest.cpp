/*
 * Drives the resource router through a running HTTP application, so a tool call travels from a
 * loopback client through token and session handling to the live settings and workspace state.
 * Each session test starts the application, registers a credential, opens a session and reuses its
 * headers for later requests, then stops the application before the test ends. Results are checked
 * twice, in the JSON reply and in the state objects the fixture owns. The last test needs no
 * server and looks at the router that the make function builds.
 */
#include "../Service/LoopbackHTTPClient.h"
#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "RouterFixture.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace zenquil::routertest {
namespace {

using test::LoopbackHTTPClient;
using test::rpc;

// A real MCP session over the loopback socket, answered by the application's router.
TEST_F(RouterFixture, AProfileMadeThroughARealSessionReachesTheSettingsTheViewsWatch)
{
    // The same store goes to the application and later issues the bearer token, so the application
    // can recognise that token. The router is built on the fixture's own state and settings, which
    // is why the test can see the effects directly.
    auto store = std::make_shared<AgentControlTokenStore>(tracing);
    const AgentControlLimits limits;
    auto router = std::make_shared<AgentControlResourceRouter>(appState, appSettings, writer, tracing);
    auto application = std::make_shared<AgentControlHTTPApplication>(store, limits, router, tracing);
    const int port = QCoro::waitFor(application->start());
    // The port is known after start has finished, and waitFor runs the event loop until then. Zero
    // or less means there is no server to talk to, so the test stops here.
    ASSERT_GT(port, 0);
    const QByteArray token = store->registerCredential(source(AgentControlScope::Global), limits).bearerToken.toUtf8();
    LoopbackHTTPClient client{quint16(port)};
    const LoopbackHTTPClient::Headers headers = test::openMCPSession(client, port, token);
    ASSERT_FALSE(headers.last().second.isEmpty()); // the session id

    const auto listed = client.request("POST", "/mcp", headers, rpc("tools/list", "{}", "2"));
    ASSERT_TRUE(listed);
    // An exact count, so adding or removing a tool means changing this number.
    EXPECT_EQ(listed->message()["result"]["tools"].toArray().size(), 19);

    // The spy has to exist before the call, because it records just the signals sent after its
    // creation.
    QSignalSpy profilesChanged(&appSettings, &AppSettings::profilesChanged);
    const auto called = client.request(
        "POST", "/mcp", headers, rpc("tools/call", R"({"name":"profiles_create","arguments":{"name":"Agent made","harness":"codex"}})", "3"));
    ASSERT_TRUE(called);
    const QJsonObject result = called->message()["result"].toObject();
    EXPECT_EQ(result["structuredContent"]["operation"].toString(), "profiles_create");
    ASSERT_EQ(appSettings.profiles().size(), 1);
    EXPECT_EQ(appSettings.profiles().first().name, QStringLiteral("Agent made"));
    // At least one signal is required; the number of signals per change is left open.
    EXPECT_GE(profilesChanged.count(), 1);
    EXPECT_EQ(result["structuredContent"]["profileID"].toString(), Uuid::format(appSettings.profiles().first().id));

    // An unknown resource is answered inside a normal HTTP reply, with the JSON-RPC code for
    // invalid parameters, so the reply itself must still arrive.
    const auto denied = client.request("POST", "/mcp", headers, rpc("resources/read", R"({"uri":"zenquil://x"})", "4"));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->message()["error"]["code"].toInt(), -32602);
    QCoro::waitFor(application->stop());
}

TEST_F(RouterFixture, TabAndPaneToolsAnswerThroughARealSession)
{
    auto store = std::make_shared<AgentControlTokenStore>(tracing);
    const AgentControlLimits limits;
    auto router = std::make_shared<AgentControlResourceRouter>(appState, appSettings, writer, tracing);
    auto application = std::make_shared<AgentControlHTTPApplication>(store, limits, router, tracing);
    const int port = QCoro::waitFor(application->start());
    ASSERT_GT(port, 0);
    const QByteArray token = store->registerCredential(source(AgentControlScope::Global), limits).bearerToken.toUtf8();
    LoopbackHTTPClient client{quint16(port)};
    const LoopbackHTTPClient::Headers headers = test::openMCPSession(client, port, token);
    ASSERT_FALSE(headers.last().second.isEmpty()); // the session id

    QSignalSpy tabsChanged(&appState, &AppState::tabsChanged);
    // Other starts behind Main, so an insertion index of 0 makes it the first tab and the change
    // shows in both the reply and the state.
    const QByteArray other = Uuid::format(otherTab->id()).toUtf8();
    const auto moved = client.request(
        "POST", "/mcp", headers,
        rpc("tools/call", R"({"name":"tabs_reorder","arguments":{"tabID":")" + other + R"(","destinationIndex":0}})", "2"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->message()["result"]["structuredContent"]["tabOrder"][0].toString(), QString::fromUtf8(other));
    EXPECT_EQ(appState.tabs().first(), otherTab);
    EXPECT_GE(tabsChanged.count(), 1);

    const auto focused = client.request(
        "POST", "/mcp", headers,
        rpc("tools/call",
            R"({"name":"panes_focus","arguments":{"paneID":")" + Uuid::format(siblingPane->id()).toUtf8() + R"("}})",
            "3"));
    ASSERT_TRUE(focused);
    // Focus is kept in two places, the application's active pane and the tab's own focused pane,
    // and the tool has to update both.
    EXPECT_EQ(appState.activePaneID(), std::optional<QUuid>(siblingPane->id()));
    EXPECT_EQ(tab->focusedPaneID(), std::optional<QUuid>(siblingPane->id()));
    QCoro::waitFor(application->stop());
}

TEST_F(RouterFixture, TheApplicationsRouterLaunchesAgentPanesLikeTheNewPaneSheet)
{
    const auto made = AgentControlResourceRouter::make(appState, appSettings);
    // The function hands back a more general pointer, so the cast checks the concrete type. The
    // raw pointer is borrowed and is valid as long as made is alive.
    auto* resourceRouter = dynamic_cast<AgentControlResourceRouter*>(made.get());
    ASSERT_TRUE(resourceRouter);
    EXPECT_TRUE(resourceRouter->mutationRouter().paneLaunch());
}

} // namespace
} // namespace zenquil::routertest
