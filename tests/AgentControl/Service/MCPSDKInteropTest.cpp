#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "FakeAgentControlRouter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "support/TestPeers.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The official MCP TypeScript client connects with a bearer token over streamable HTTP,
// initializes, lists the tools, calls one and ends its session.
TEST(MCPSDKInteropTest, OfficialClientInitializesListsCallsAndDeletes)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty()) << "node is not installed";
    const QString sdk = test::requirePeerPackage(QStringLiteral("@modelcontextprotocol/sdk"));
    ASSERT_FALSE(sdk.isEmpty());

    TracingService tracing;
    tracing.setTestCaptureEnabled(true);
    const AgentControlLimits limits;
    auto store = std::make_shared<AgentControlTokenStore>(tracing);
    auto router = std::make_shared<test::FakeAgentControlRouter>();
    auto application = std::make_shared<AgentControlHTTPApplication>(store, limits, router, tracing);
    const int port = QCoro::waitFor(application->start());
    const AgentControlSource source{Uuid::create(), QStringLiteral("Pane"), Uuid::create(), QStringLiteral("Tab"),
                                    AgentControlScope::Pane};
    const QString token = store->registerCredential(source, limits).bearerToken;

    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), test::peersDirectory() + QStringLiteral("/node_modules"));
    script.setProcessEnvironment(environment);
    script.start(node, {QStringLiteral(ZENQUIL_SOURCE_DIR) + QStringLiteral("/tests/AgentControl/Service/sdk-interop.mjs"),
                        sdk, QStringLiteral("http://127.0.0.1:%1/mcp").arg(port), token});
    // The router answers on this thread: keep its event loop running while the client works.
    const bool ended = QTest::qWaitFor([&] { return script.state() == QProcess::NotRunning; }, 60000);
    if (!ended)
        script.kill();
    ASSERT_TRUE(ended) << "the client did not finish";
    const QByteArray errors = script.readAllStandardError();
    ASSERT_EQ(script.exitCode(), 0) << errors.toStdString();

    const QJsonObject seen = QJsonDocument::fromJson(script.readAllStandardOutput().trimmed()).object();
    EXPECT_EQ(seen["server"]["name"].toString(), "Zenquil");
    const QJsonArray tools = seen["tools"].toArray();
    ASSERT_EQ(tools.size(), AgentControlMutationToolCatalogue::tools().size());
    EXPECT_EQ(tools.first().toString(), AgentControlMutationToolCatalogue::mutationNames().first());
    EXPECT_EQ(seen["structured"]["operation"].toString(), "tabs_create");
    EXPECT_EQ(QJsonDocument::fromJson(seen["text"].toString().toUtf8()).object()["status"].toString(), "succeeded");
    ASSERT_EQ(router->calls.size(), 1);
    EXPECT_EQ(router->calls[0].arguments->value("name").toString(), "from-sdk");
    EXPECT_EQ(router->calls[0].source, source);

    // The DELETE ended the session: its binding is gone and every slot was given back.
    const QString sessionID = seen["sessionId"].toString();
    EXPECT_FALSE(sessionID.isEmpty());
    EXPECT_FALSE(store->source(sessionID));
    EXPECT_EQ(store->activeRequests(source.paneID), 0);
    QCoro::waitFor(application->stop());
}

} // namespace
} // namespace zenquil
