#include "AgentControl/Injection/AgentControlHarnessInjection.h"
#include "AgentControl/Injection/CursorAgentControlPlugin.h"
#include "AgentControlServerTest.h"
#include "BridgeProcess.h"
#include "support/TestPeers.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The official MCP client against the real Agent Control server, through the bridge.
class BridgeSDKPeerTest : public test::AgentControlServerTest {
protected:
    // Starts the client script; empty when node or the SDK is missing (a failure already).
    bool startScript(QProcess& script, const AgentControlCredential& credential, const QStringList& extra)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        EXPECT_FALSE(node.isEmpty()) << "node is not installed";
        const QString sdk = test::requirePeerPackage(QStringLiteral("@modelcontextprotocol/sdk"));
        if (node.isEmpty() || sdk.isEmpty())
            return false;
        script.start(node, QStringList{QStringLiteral(ZENQUIL_SOURCE_DIR) + QStringLiteral("/tests/mcp-bridge/bridge-sdk-peer.mjs"),
                                       sdk, test::BridgeProcess::executable(), credential.endpoint.toString(),
                                       credential.bearerToken}
                                 + extra);
        return script.waitForStarted(zenquil::testing::scaledDeadlineMs(10000));
    }

    // The script's last line, once it has ended with status 0.
    QJsonObject finish(QProcess& script, int milliseconds = 60000)
    {
        // The router answers on this thread: its event loop runs while the client works.
        const bool ended = zenquil::testing::waitForCondition([&] { return script.state() == QProcess::NotRunning; }, milliseconds);
        if (!ended)
            script.kill();
        EXPECT_TRUE(ended) << "the client did not finish";
        const QByteArray errors = script.readAllStandardError();
        EXPECT_EQ(script.exitCode(), 0) << errors.toStdString();
        const QList<QByteArray> lines = script.readAllStandardOutput().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }
};

// The official client's stdio transport spawns the bridge and runs a whole session through it.
TEST_F(BridgeSDKPeerTest, TheOfficialClientRunsASessionThroughTheBridge)
{
    // Global: the profile tools need it, and every resource is listed.
    const AgentControlCredential credential = service_->registerCredential(source(AgentControlScope::Global));
    QProcess script;
    ASSERT_TRUE(startScript(script, credential, {QStringLiteral("session")}));
    const QJsonObject seen = finish(script);
    EXPECT_EQ(seen["exitCode"].toInt(-1), 0);
    EXPECT_TRUE(seen["signal"].isNull());
    EXPECT_EQ(seen["stderr"].toString(), "");
    EXPECT_FALSE(seen["tools"].toArray().isEmpty());
    EXPECT_EQ(seen["reads"].toArray(), seen["resources"].toArray());
    const QString called = seen["called"].toString();
    if (called == "profiles_create") {
        ASSERT_EQ(appSettings_.profiles().size(), 1);
        EXPECT_EQ(appSettings_.profiles().first().name, "Through the bridge");
    } else {
        EXPECT_EQ(called, "diagnostics_query_invariants");
    }
    // The bridge ended its one session with its DELETE: stopping the server finds none left
    // to close.
    const auto recorded = [&](QLatin1String name) {
        int count = 0;
        for (const auto& event : tracing_.recordedEventsForTesting())
            count += event.name == name ? 1 : 0;
        return count;
    };
    EXPECT_EQ(store_->activeRequests(pane_->id()), 0);
    QCoro::waitFor(service_->stop());
    EXPECT_EQ(recorded(QLatin1String("agent_control.session.bound")), 1);
    EXPECT_EQ(recorded(QLatin1String("agent_control.session.closed")), 0);
    for (const auto& event : tracing_.recordedEventsForTesting())
        for (const QString& value : event.attributes)
            EXPECT_FALSE(value.contains(credential.bearerToken)) << event.name.toStdString();
}

// A withdrawn credential: the client's next request fails promptly instead of waiting for its
// time-out, and the bridge says why on its one line.
TEST_F(BridgeSDKPeerTest, ARevokedCredentialFailsThePendingRequestPromptly)
{
    const AgentControlCredential credential = service_->registerCredential(source());
    QProcess script;
    ASSERT_TRUE(startScript(script, credential, {QStringLiteral("revoked")}));
    const bool connected = zenquil::testing::waitForCondition([&] { return script.canReadLine() || script.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(connected && script.canReadLine()) << script.readAllStandardError().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(script.readLine()).object()["phase"].toString(), "connected");
    service_->revoke(pane_->id(), std::nullopt, std::nullopt, std::nullopt);
    script.write("go\n");
    const QJsonObject seen = finish(script, 30000);
    EXPECT_FALSE(seen["error"].isNull());
    EXPECT_LT(seen["elapsedMs"].toInt(99999), zenquil::testing::scaledDeadlineMs(10000));
    EXPECT_EQ(seen["exitCode"].toInt(-1), 1);
    EXPECT_EQ(seen["stderr"].toString(), "Zenquil MCP bridge failed: Internal error: Authentication required\n");
}

// A Cursor pane of the application finds the built bridge beside the application's
// executable, so it reports no missing bridge and names it as its MCP server's command.
TEST_F(BridgeSDKPeerTest, ACursorPaneFindsTheBridgeBesideTheApplication)
{
    AgentControlHarnessInjection injection(service_, {std::nullopt, QStringLiteral(ZENQUIL_APP_EXECUTABLE_DIR)}, tracing_,
                                           invariants_);
    AgentControlLaunchInjection::Request request;
    request.paneID = pane_->id();
    request.paneName = pane_->name();
    request.tabID = tab_->id();
    request.tabName = tab_->name();
    request.harness = Harness::Cursor;
    request.injectionEnabled = true;
    request.settings = &appSettings_;
    request.commandArgs = QStringList{QStringLiteral("agent")};
    request.environment = {QStringLiteral("HOME=") + home_.home()};
    const AgentControlLaunchInjection::Outcome outcome = injection.prepare(request);
    ASSERT_TRUE(outcome.isPrepared()) << outcome.error().toStdString();
    EXPECT_TRUE(invariants_.violationsForTesting().isEmpty());
    const QString bridge = QFileInfo(test::BridgeProcess::executable()).canonicalFilePath();
    EXPECT_EQ(QFileInfo(QStringLiteral(ZENQUIL_APP_EXECUTABLE_DIR) + QStringLiteral("/ZenquilMCPBridge")).canonicalFilePath(),
              bridge);
    // The plugin's server entry runs the bridge.
    QStringList commands;
    QDirIterator files(CursorAgentControlPlugin::directory(pane_->id()), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject servers = QJsonDocument::fromJson(file.readAll()).object()["mcpServers"].toObject();
        for (const QJsonValue& server : servers)
            commands << server["command"].toString();
    }
    EXPECT_EQ(commands, QStringList{QFileInfo(bridge).absoluteFilePath()}) << commands.join(' ').toStdString();
}

} // namespace
} // namespace zenquil
