/*
 * Runs a real opencode server in a pane twice, as a first launch and as a restart, and checks each
 * time that the server reports a connection to a live Agent Control service. The service starts
 * first, PaneLauncher then builds the pane with its port and password, the terminal controller
 * starts the process, and MCPStatusProbe polls the server over HTTP until it answers "connected".
 * The same launch dependencies go into the restart, so both launches use one service. At the end
 * the server process is stopped before the service.
 */
#include "AgentControl/Injection/AgentControlHarnessInjection.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Models/AppSettings.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Services/Launch/LaunchTestDoubles.h"
#include "Services/Launch/OpenCodeServerPassword.h"
#include "Services/Launch/PaneLauncher.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "AgentControl/Service/FakeAgentControlRouter.h"
#include "support/TestAppLogSink.h"
#include "support/TestDeadline.h"
#include "support/TestEnvironment.h"
#include "support/TestPeers.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

// Port 0 lets the system pick an unused port. The probing socket closes on return, so that the
// server can bind the number itself.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool isRunning(const TerminalController& controller)
{
    return controller.processState().kind() == TerminalController::ProcessState::Kind::Running;
}

// The state OpenCode's server gives for its "zenquil" MCP server, asked one request at a time:
// each look either starts a request or reads the finished one.
class MCPStatusProbe {
public:
    MCPStatusProbe(int port, QString password)
        : port_(port)
        , password_(std::move(password))
    {
    }
    // The reply goes before the members, so the network manager it came from is still alive here.
    // Deleting a null pointer does nothing, which covers a probe with no request under way.
    ~MCPStatusProbe()
    {
        if (reply_)
            reply_->abort();
        delete reply_;
    }

    // Whether the latest answer said "connected".
    bool connected()
    {
        // The first call sends a request and returns false, later calls return false until it
        // finishes, and the call that finds it finished reads the status. If that is not
        // "connected", the next call starts over with a new request.
        if (!reply_) {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(port_)));
            // HTTP basic authentication: the user name "opencode", a colon and the password,
            // encoded together as base64.
            request.setRawHeader("Authorization",
                                 "Basic " + (QStringLiteral("opencode:") + password_).toUtf8().toBase64());
            // A request that hangs is ended after five seconds and then counts as finished, so
            // polling goes on with a new one instead of waiting on it for good.
            request.setTransferTimeout(5000);
            reply_ = network_.get(request);
            return false;
        }
        if (!reply_->isFinished())
            return false;
        // A failed request or a body that is not JSON parses to an empty object. The lookups below
        // then give an empty string, so a server that is still starting simply reads as not
        // connected.
        const QJsonObject servers = QJsonDocument::fromJson(reply_->readAll()).object();
        // Deleting the reply also clears the QPointer, which is what lets the next call send a
        // request.
        delete reply_;
        last_ = servers.value(QStringLiteral("zenquil")).toObject().value(QStringLiteral("status")).toString();
        return last_ == QLatin1String("connected");
    }
    QString last() const { return last_; }

private:
    int port_;
    QString password_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    QString last_;
};

// The pinned OpenCode, started by a pane with Agent Control the way the application starts
// it and restarted as the exit prompt's Restart does: the restarted server, on its new port
// with its new password, still connects to Agent Control with the pane's new credential.
TEST(OpenCodeAgentControlPeerTest, ARestartedServerConnectsToAgentControlAgain)
{
    const QString opencode = test::requirePeerCommand(QStringLiteral("opencode"));
    ASSERT_FALSE(opencode.isEmpty());
    testing::ScopedTestHome home;
    // Both overrides are set through static calls and so reach beyond this test; its last two
    // lines replace them again.
    AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    const QString project = home.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    const QStringList environment = test::privateOpenCodeEnvironment(home, opencode);

    TracingService tracing;
    InvariantReporter invariants{tracing};
    const AgentControlLimits limits = AgentControlLimits::defaults();
    const auto store = std::make_shared<AgentControlTokenStore>(tracing);
    const auto service = std::make_shared<AgentControlService>(
        store, limits,
        std::make_shared<AgentControlHTTPApplication>(store, limits, std::make_shared<test::FakeAgentControlRouter>(),
                                                      tracing),
        tracing);
    // Blocks until the service has started, because its endpoint is needed from here on.
    QCoro::waitFor(service->start());
    ASSERT_TRUE(service->endpoint());

    testing::LaunchFixture fixture;
    PaneLaunchDependencies dependencies = fixture.dependencies();
    dependencies.agentControl = std::make_shared<AgentControlHarnessInjection>(
        service, AgentControlHarnessInjection::BridgeSearch{}, tracing, invariants);
    dependencies.credentials = service;
    // The list is captured by value, so copies of the dependencies do not rely on this local
    // variable.
    dependencies.applicationEnvironment = [environment] { return environment; };
    // Each call asks the system again. A fixed number would fail the check after the restart that
    // the port has changed.
    dependencies.allocatePort = [](double) { return std::optional<int>(freePort()); };
    dependencies.generateServerPassword = [] { return OpenCodeServerPassword::generate(); };
    AppSettings settings;
    const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), QStringLiteral("web"), project);
    PaneLauncher::AddPaneRequest request;
    request.name = QStringLiteral("oc");
    request.harness = Harness::OpenCode;
    request.worktreeDirectory = project;
    request.agentControlInjectionEnabled = true;
    request.appSettings = &settings;
    const std::shared_ptr<Pane> pane = PaneLauncher(dependencies).addPane(tab, request);
    ASSERT_TRUE(pane && pane->terminalController());

    const auto start = [](TerminalController& controller) {
        controller.setPendingShell(QStringLiteral("/bin/bash"));
        controller.startProcess();
        return isRunning(controller);
    };
    // Port and password are read from the pane at the time of the call, so the second use probes
    // the restarted server. An ASSERT in here leaves only the lambda: the test is marked as failed
    // but carries on.
    const auto expectConnected = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(pane->opencode().port && pane->opencode().serverPassword);
        MCPStatusProbe probe(*pane->opencode().port, *pane->opencode().serverPassword);
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return probe.connected(); }, 60000))
            << "the zenquil server's status: \"" << probe.last().toStdString() << "\"";
    };
    ASSERT_TRUE(start(*pane->terminalController()));
    expectConnected("first launch");

    // Holding the old controller keeps it alive after the pane has taken a new one, so the end of
    // its process can be watched and the two pointers can be compared reliably.
    const std::shared_ptr<TerminalController> before = pane->terminalController();
    const std::optional<int> firstPort = pane->opencode().port;
    ASSERT_TRUE(LauncherRelaunchSupport(dependencies).restart(*tab, *pane, &settings));
    ASSERT_NE(pane->terminalController(), before);
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return !isRunning(*before); }, 20000));
    EXPECT_NE(pane->opencode().port, firstPort);
    ASSERT_TRUE(start(*pane->terminalController()));
    expectConnected("restarted");

    TerminalSession& restarted = *pane->terminalController()->session();
    restarted.terminate();
    before->session()->terminate();
    // Waits for the process to end before the service is stopped and the test home goes out of
    // scope, as the server may use both while it runs.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return !restarted.isProcessRunning(); }, 20000));
    QCoro::waitFor(service->stop());
    AppLog::setStderrSinkForTesting(testing::heldAppLogSink());
    AppLog::setJournalSocketPathForTesting({});
}

} // namespace
} // namespace zenquil
