#include "Services/Launch/CodexHookEventProbe.h"

#include "Models/AppSettings.h"
#include "Platform/Process/ProcessTestSupport.h"
#include "Platform/Terminal/TerminalController.h"
#include "Services/Launch/LauncherPaneSetupLaunch.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/PaneCreationFlow.h"
#include "Workspace/PaneCreationRequest.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestEnvironment.h"

#include "LaunchTestDoubles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// A Codex that takes its time over every probe, knows every hook event but Stop (so its
// answer differs from the events every Codex is known to accept), and notes each start.
QString slowCodex(const QString& folder, const QString& started)
{
    return testing::writeScript(folder, "codex",
                                "echo x >> '" + started.toUtf8() + "'\n"
                                "sleep 0.4\n"
                                "case \"$*\" in *hooks.Stop=*) echo 'unknown configuration field'; exit 1;; esac\n"
                                "echo 'Not logged in'; exit 1\n");
}

int starts(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

class CodexHookEventProbeTest : public ::testing::Test {
protected:
    CodexHookEventProbeTest() { CodexHookEventProbe::clearCache(); }
    ~CodexHookEventProbeTest() override { CodexHookEventProbe::clearCache(); }

    QStringList environment() const
    {
        return {QStringLiteral("HOME=") + home.home(), QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin")};
    }

    testing::ScopedTestHome home;
    QString bin = home.path(QStringLiteral("bin"));
    QString started = home.path(QStringLiteral("started"));
};

TEST_F(CodexHookEventProbeTest, TheFirstCodexPaneWaitsForTheProbeWithoutHoldingUpTheWindow)
{
    QDir().mkpath(bin);
    slowCodex(bin, started);
    testing::ScopedWorkspaceDoubles doubles;
    testing::LaunchFixture fixture;
    PaneLaunchDependencies dependencies = fixture.dependencies();
    const QStringList env = environment();
    dependencies.applicationEnvironment = [env] { return env; };
    const PaneLaunchDependencies standard = PaneLaunchDependencies::standard();
    dependencies.codexHookEvents = standard.codexHookEvents;
    dependencies.probeCodexHookEvents = standard.probeCodexHookEvents;

    // A worktree the resolver reuses without git.
    const QString project = home.path(QStringLiteral("project"));
    const QString folder = project + QStringLiteral("/.zenquil/worktrees/w");
    QDir().mkpath(folder);
    testing::writeFile(folder + "/.git", "gitdir: /elsewhere/.git/worktrees/w\n");
    AppState appState;
    AppSettings settings;
    const std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), QStringLiteral("web"), project);
    appState.appendTab(tab);
    appState.setActiveTabID(tab->id());

    PaneCreationFlow::Dependencies flowDependencies;
    flowDependencies.launch = std::make_shared<LauncherPaneSetupLaunch>(dependencies);
    PaneCreationRequest request;
    request.tab = tab;
    request.name = QStringLiteral("w");
    request.harness = Harness::Codex;

    // The event loop keeps turning while the probes run: the pane shows it is loading meanwhile.
    // (How long a turn may take is measured in bench_CodexHookProbe.)
    bool loadingWhileProbing = false;
    std::shared_ptr<Pane> pane;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (pane && QFileInfo::exists(started) && pane->setupState() && pane->setupState()->isLoading())
            loadingWhileProbing = true;
    });
    turns.start();
    PaneCreationFlow::Creation created = PaneCreationFlow(appState, settings, flowDependencies).create(request);
    pane = created.pane;
    QCoro::waitFor(std::move(created.setup));
    turns.stop();

    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->setupState());
    EXPECT_TRUE(loadingWhileProbing);
    // The probes' answer reached the launch.
    ASSERT_TRUE(pane->terminalController() && pane->terminalController()->pendingCommandArgs());
    const QString command = pane->terminalController()->pendingCommandArgs()->join(' ');
    EXPECT_TRUE(command.contains(QStringLiteral("hooks.SessionStart="))) << command.toStdString();
    EXPECT_TRUE(command.contains(QStringLiteral("hooks.StopFailure="))) << command.toStdString();
    EXPECT_FALSE(command.contains(QStringLiteral("hooks.Stop="))) << command.toStdString();
    EXPECT_EQ(starts(started), 4);
}

TEST_F(CodexHookEventProbeTest, AnswersAreAskedOnceAndALaunchNeverWaitsForThem)
{
    QDir().mkpath(bin);
    const QStringList all{"SessionStart", "UserPromptSubmit", "Stop", "StopFailure"};
    const QStringList known{"SessionStart", "UserPromptSubmit", "Stop"};
    // No Codex on the PATH: every event.
    EXPECT_EQ(CodexHookEventProbe::acceptedEvents({QStringLiteral("PATH=") + bin}), all);
    EXPECT_EQ(QCoro::waitFor(CodexHookEventProbe::probe({QStringLiteral("PATH=") + bin})), all);

    slowCodex(bin, started);
    const QStringList probed{"SessionStart", "UserPromptSubmit", "StopFailure"};
    // Before any probe a launch takes the events every Codex knows, at once.
    EXPECT_EQ(CodexHookEventProbe::acceptedEvents(environment()), known);
    EXPECT_EQ(starts(started), 0);
    EXPECT_EQ(QCoro::waitFor(CodexHookEventProbe::probe(environment())), probed);
    EXPECT_EQ(starts(started), 4);
    // Known from now on: no process, no wait.
    EXPECT_EQ(QCoro::waitFor(CodexHookEventProbe::probe(environment())), probed);
    EXPECT_EQ(CodexHookEventProbe::acceptedEvents(environment()), probed);
    EXPECT_EQ(starts(started), 4);

    // A Codex that never answers in time: the known events, asked again next time.
    CodexHookEventProbe::clearCache();
    testing::writeScript(bin, "codex", "exec sleep 30\n");
    EXPECT_EQ(QCoro::waitFor(CodexHookEventProbe::probe(environment(), std::chrono::milliseconds(100))), known);
    EXPECT_EQ(CodexHookEventProbe::acceptedEvents(environment()), known);
}

} // namespace
} // namespace zenquil
