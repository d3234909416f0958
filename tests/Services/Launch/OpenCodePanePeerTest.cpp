#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Services/Launch/PaneLauncher.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"

#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/AppLog.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"
#include "support/TestPeers.h"

#include "LaunchTestDoubles.h"

#include "Support/Date.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zenquil {
namespace {

using namespace std::chrono_literals;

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

int recorded(const QString& name)
{
    int count = 0;
    for (const TracingService::RecordedEvent& event : TracingService::shared().recordedEventsForTesting())
        count += event.name == name ? 1 : 0;
    return count;
}

// The pane's own provider with the pane's port and password, as its status-line monitor makes it.
std::unique_ptr<OpenCodeStatusProvider> providerFor(const Pane& pane, const Tab& tab, const PaneMonitorParameters& made)
{
    StatusProviderContext context;
    context.paneID = pane.id();
    context.paneName = pane.name();
    context.tabID = tab.id();
    context.tabName = tab.name();
    context.workingDirectory = made.workingDirectory.value_or(tab.directory());
    context.harness = Harness::OpenCode;
    context.processStartTime = Date::now();
    context.opencodePort = made.opencodePort;
    context.opencodeEnvironment = made.opencodeEnvironment;
    auto client = std::make_shared<URLSessionOpenCodeClient>(made.opencodePort, made.opencodeEnvironment);
    return std::make_unique<OpenCodeStatusProvider>(context, std::move(client));
}

// The pinned OpenCode, offline, started the way a pane starts it (its command, environment,
// password and port through the pane's shell in a pseudo-terminal of our own) and polled by
// its provider with the provider's own intervals: it must still run after a restart and the
// provider's start-up window and late polling of the unbound pane.
TEST(OpenCodePanePeerTest, APaneStartedByTheAppSurvivesARestartAndTheProvidersPolling)
{
    const QString opencode = test::requirePeerCommand(QStringLiteral("opencode"));
    ASSERT_FALSE(opencode.isEmpty());
    testing::ScopedTestHome home;
    AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    const QString project = home.path(QStringLiteral("project"));
    QDir().mkpath(project);
    const QStringList environment{
        QStringLiteral("HOME=") + home.home(),
        QStringLiteral("PATH=") + QFileInfo(opencode).absolutePath() + QStringLiteral(":/usr/bin:/bin"),
        QStringLiteral("TERM=xterm-256color"),
        QStringLiteral("XDG_CONFIG_HOME=") + home.configHome(),
        QStringLiteral("XDG_DATA_HOME=") + home.dataHome(),
        QStringLiteral("XDG_CACHE_HOME=") + home.path(QStringLiteral("cache")),
        QStringLiteral("XDG_STATE_HOME=") + home.path(QStringLiteral("state")),
        QStringLiteral("OPENCODE_DISABLE_AUTOUPDATE=1"),
    };

    testing::LaunchFixture fixture;
    PaneLaunchDependencies dependencies = fixture.dependencies();
    dependencies.applicationEnvironment = [environment] { return environment; };
    dependencies.allocatePort = [](double) { return std::optional<int>(freePort()); };
    const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), QStringLiteral("web"), project);
    PaneLauncher::AddPaneRequest request;
    request.name = QStringLiteral("oc");
    request.harness = Harness::OpenCode;
    request.worktreeDirectory = project;
    const std::shared_ptr<Pane> pane = PaneLauncher(dependencies).addPane(tab, request);
    ASSERT_TRUE(pane && pane->terminalController());

    const auto start = [&](TerminalController& controller) {
        controller.setPendingShell(QStringLiteral("/bin/bash"));
        controller.startProcess();
        return isRunning(controller);
    };
    ASSERT_TRUE(start(*pane->terminalController()));
    ASSERT_FALSE(fixture.monitors->made.isEmpty());
    std::unique_ptr<OpenCodeStatusProvider> provider = providerFor(*pane, *tab, fixture.monitors->made.last());
    provider->start();
    // Up once its server has answered the provider's look for the pane's session.
    const QString answered = QStringLiteral("statusline.opencode.session.waiting_for_create");
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded(answered) > 0; }, 60000));

    // A restart, as the exit prompt's Restart runs it: a new port and password, the old process ended.
    std::shared_ptr<TerminalController> before = pane->terminalController();
    provider.reset();
    ASSERT_TRUE(LauncherRelaunchSupport(dependencies).restart(*tab, *pane, nullptr));
    ASSERT_NE(pane->terminalController(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isRunning(*before); }, 20000));
    TerminalController& restarted = *pane->terminalController();
    ASSERT_TRUE(start(restarted));
    const int answeredBefore = recorded(answered);
    const QString unbindable = QStringLiteral("statusline.opencode.session.unbindable");
    const int unbindableBefore = recorded(unbindable);
    provider = providerFor(*pane, *tab, fixture.monitors->made.last());
    provider->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded(answered) > answeredBefore; }, 60000));

    // No prompt makes a session, so the provider gives up its start-up window and polls on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded(unbindable) > unbindableBefore; }, 60000));
    QElapsedTimer polling;
    polling.start();
    const bool ended = QTest::qWaitFor([&] { return !isRunning(restarted); }, 120000);
    EXPECT_FALSE(ended) << "OpenCode ended after " << polling.elapsed() << " ms of polling";
    provider.reset();
    restarted.session()->terminate();
    before->session()->terminate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !restarted.session()->isProcessRunning(); }, 20000));
    AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
    AppLog::setJournalSocketPathForTesting({});
}

} // namespace
} // namespace zenquil
