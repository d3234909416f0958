/*
 * Runs a Node child process with the MCP TypeScript client against an AgentControlHTTPApplication
 * that lives in the test itself. Each test starts the application to learn its port, registers a
 * credential in the token store, and passes the address and bearer token to a script. The script's
 * JSON answer is then compared with the store and, in the first test, with the calls the fake
 * router recorded. Server and test share one thread, so the wait for the child has to keep the
 * event loop turning.
 */
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "FakeAgentControlRouter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "support/TestPeers.h"
#include "support/TestDeadline.h"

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

// Runs one of the client scripts beside this file with node; its one line of output as JSON.
QJsonObject runClientScript(const QString& script, const QStringList& arguments)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        // This function returns a value, so it cannot use the ASSERT macros, which need a void
        // function. It records a failure and returns an empty object, and both tests stop on that.
        ADD_FAILURE() << "node is not installed";
        return {};
    }
    const QString sdk = test::requirePeerPackage(QStringLiteral("@modelcontextprotocol/sdk"));
    if (sdk.isEmpty())
        return {};
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable goes into a copy of the system environment, so the child keeps PATH and the
    // rest, and an inherited NODE_PATH is replaced.
    environment.insert(QStringLiteral("NODE_PATH"), test::peersDirectory() + QStringLiteral("/node_modules"));
    process.setProcessEnvironment(environment);
    // The SDK path is the script's first argument and the caller's list follows it. The reconnect
    // script thus gets the SDK, URL, token and session count, in that order.
    process.start(node, QStringList{QStringLiteral(ZENQUIL_SOURCE_DIR) + QStringLiteral("/tests/AgentControl/Service/") +
                                        script,
                                    sdk} + arguments);
    // The router answers on this thread: keep its event loop running while the client works.
    const bool ended = zenquil::testing::waitForCondition([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        // Waiting after the kill lets the child really end before the QProcess is destroyed on
        // return.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the client did not finish";
        return {};
    }
    const QByteArray errors = process.readAllStandardError();
    // The script's error output becomes the failure message, so a client-side exception shows up
    // in the test log.
    if (process.exitCode() != 0) {
        ADD_FAILURE() << errors.toStdString();
        return {};
    }
    // Output that is not a JSON object parses to an empty one, so the callers' isEmpty check
    // covers that case too.
    return QJsonDocument::fromJson(process.readAllStandardOutput().trimmed()).object();
}

// The official MCP TypeScript client connects with a bearer token over streamable HTTP,
// initializes, lists the tools, calls one and ends its session.
TEST(MCPSDKInteropTest, OfficialClientInitializesListsCallsAndDeletes)
{
    TracingService tracing;
    tracing.setTestCaptureEnabled(true);
    const AgentControlLimits limits;
    // The application shares this store, which lets the test register a credential directly and
    // look at the session bindings afterwards.
    auto store = std::make_shared<AgentControlTokenStore>(tracing);
    auto router = std::make_shared<test::FakeAgentControlRouter>();
    auto application = std::make_shared<AgentControlHTTPApplication>(store, limits, router, tracing);
    // waitFor runs an event loop until the coroutine ends. The port exists only from here on, so
    // the URL cannot be built earlier.
    const int port = QCoro::waitFor(application->start());
    const AgentControlSource source{Uuid::create(), QStringLiteral("Pane"), Uuid::create(), QStringLiteral("Tab"),
                                    AgentControlScope::Pane};
    const QString token = store->registerCredential(source, limits).bearerToken;

    const QJsonObject seen =
        runClientScript(QStringLiteral("sdk-interop.mjs"), {QStringLiteral("http://127.0.0.1:%1/mcp").arg(port), token});
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen["server"]["name"].toString(), "Zenquil");
    const QJsonArray tools = seen["tools"].toArray();
    ASSERT_EQ(tools.size(), AgentControlMutationToolCatalogue::tools().size());
    EXPECT_EQ(tools.first().toString(), AgentControlMutationToolCatalogue::mutationNames().first());
    EXPECT_EQ(seen["structured"]["operation"].toString(), "tabs_create");
    // The result arrives twice, as structured content and as text. The text is itself a JSON
    // document, so it is parsed a second time.
    EXPECT_EQ(QJsonDocument::fromJson(seen["text"].toString().toUtf8()).object()["status"].toString(), "succeeded");
    ASSERT_EQ(router->calls.size(), 1);
    EXPECT_EQ(router->calls[0].arguments->value("name").toString(), "from-sdk");
    // The request carried only the bearer token as identity, so an equal source shows that the
    // token led back to the registered pane and tab.
    EXPECT_EQ(router->calls[0].source, source);

    // The DELETE ended the session: its binding is gone and every slot was given back.
    const QString sessionID = seen["sessionId"].toString();
    // An empty id would let the next lookup find nothing for the wrong reason.
    EXPECT_FALSE(sessionID.isEmpty());
    EXPECT_FALSE(store->source(sessionID));
    EXPECT_EQ(store->activeRequests(source.paneID), 0);
    QCoro::waitFor(application->stop());
}

// A client that reconnects without ever ending its session, one more time than the credential
// has room for: every connect succeeds, and only the session used least recently is gone.
TEST(MCPSDKInteropTest, OfficialClientReconnectingWithoutDeleteIsNeverLockedOut)
{
    TracingService tracing;
    const AgentControlLimits limits;
    auto store = std::make_shared<AgentControlTokenStore>(tracing);
    auto application = std::make_shared<AgentControlHTTPApplication>(
        store, limits, std::make_shared<test::FakeAgentControlRouter>(), tracing);
    const int port = QCoro::waitFor(application->start());
    const AgentControlSource source{Uuid::create(), QStringLiteral("Pane"), Uuid::create(), QStringLiteral("Tab"),
                                    AgentControlScope::Pane};
    const QString token = store->registerCredential(source, limits).bearerToken;

    // With a limit of 4, for example, this asks for 5 sessions: the fifth pushes out index 0,
    // while 1 to 4 must stay usable.
    const int sessions = limits.maxSessionsPerCredential + 1;
    const QJsonObject seen = runClientScript(
        QStringLiteral("sdk-reconnect.mjs"),
        {QStringLiteral("http://127.0.0.1:%1/mcp").arg(port), token, QString::number(sessions)});
    ASSERT_FALSE(seen.isEmpty());
    const QJsonArray ids = seen["sessions"].toArray();
    // The sizes are asserted because the checks below index both arrays up to this count.
    ASSERT_EQ(ids.size(), sessions);
    const QJsonArray lists = seen["lists"].toArray();
    ASSERT_EQ(lists.size(), sessions);
    // Comparing with a JSON false is stricter than toBool(), which would also turn a missing or
    // null entry into false.
    EXPECT_EQ(lists[0], QJsonValue(false));
    EXPECT_TRUE(seen["firstError"].toString().contains("Unknown MCP session")) << seen["firstError"].toString().toStdString();
    EXPECT_FALSE(store->source(ids[0].toString()));
    for (qsizetype i = 1; i < sessions; ++i) {
        EXPECT_EQ(lists[i], QJsonValue(true)) << i;
        EXPECT_TRUE(store->source(ids[i].toString())) << i;
    }
    EXPECT_EQ(store->activeRequests(source.paneID), 0);
    QCoro::waitFor(application->stop());
}

} // namespace
} // namespace zenquil
