/*
 * Checks the default services the workspace falls back on when the application has installed none:
 * launch monitors, agent control and relaunch. The tests read them through WorkspaceServices, or
 * install a null service to bring the default back, then look at the launch files, environment and
 * terminal controllers that result. The installed set is shared by the whole process, so a test
 * that changes it installs the earlier set again at its end.
 */
#include "Workspace/WorkspaceServices.h"

#include "Platform/Terminal/TerminalController.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "Workspace/WorkspaceTestDoubles.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Both monitors are made for the same pane ID but different harnesses, and the files of both must
// lie in the private folder and carry that ID.
TEST(PaneLaunchServicesTest, StandInsKeepPaneFilesPrivateAndHandOutNoCredential)
{
    PaneMonitorParameters parameters;
    parameters.paneID = Uuid::create();
    parameters.harness = Harness::Codex;
    const std::unique_ptr<PaneLaunchMonitor> monitor = WorkspaceServices::monitors()->makeMonitor(parameters);
    parameters.harness = Harness::Claude;
    const std::unique_ptr<PaneLaunchMonitor> claude = WorkspaceServices::monitors()->makeMonitor(parameters);
    const QString folder = PrivateRuntimeFolder::path();
    ASSERT_FALSE(folder.isEmpty());
    const PaneLaunchFiles codexFiles = monitor->prepareLaunch();
    // The Codex launch hands over one NAME=path entry; the loop below relies on it being there.
    ASSERT_EQ(codexFiles.environment.size(), 1);
    // Section 1 onwards is everything after the first equals sign, so "A=/x=y" would give "/x=y"
    // and a path containing that sign stays whole.
    for (const QString& path : {claude->prepareLaunch().commandFile, codexFiles.commandFile,
                                codexFiles.environment.first().section(QLatin1Char('='), 1)}) {
        EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
        EXPECT_TRUE(path.contains(Uuid::format(parameters.paneID))) << path.toStdString();
    }

    AgentControlLaunchInjection::Request request;
    request.harness = Harness::Claude;
    request.injectionEnabled = true;
    request.commandArgs = QStringList{"claude"};
    // A token already in the environment must be dropped while the unrelated HOME entry stays. The
    // arguments come back unchanged even though injection is enabled.
    request.environment = {"ZENQUIL_MCP_TOKEN=old", "HOME=/h"};
    const auto outcome = WorkspaceServices::agentControl()->prepare(request);
    ASSERT_TRUE(outcome.isPrepared());
    EXPECT_EQ(outcome.value().environment, QStringList{"HOME=/h"});
    EXPECT_EQ(outcome.value().commandArgs, request.commandArgs);
}

TEST(PaneLaunchServicesTest, InstallingNullPutsTheStandInBack)
{
    // Refuses every launch, so a prepared outcome later proves that another service answered.
    class Refusing final : public AgentControlLaunchInjection {
    public:
        Outcome prepare(const Request&) override { return Outcome::refused(QStringLiteral("no")); }
        QStringList removingControlArguments(const QStringList& c, Harness) const override { return c; }
        void removeCursorPluginDirectory(const std::optional<QString>&) override {}
    };
    const auto refusing = std::make_shared<Refusing>();
    // Starting from the current set keeps the other services in place, since install replaces the
    // whole set.
    WorkspaceServices::Set services = WorkspaceServices::current();
    services.agentControl = refusing;
    const WorkspaceServices::Set before = WorkspaceServices::install(services);
    EXPECT_EQ(WorkspaceServices::agentControl(), refusing);
    services.agentControl = nullptr;
    // The return value is the set that was in force until this call, so it still holds the
    // refusing service.
    EXPECT_EQ(WorkspaceServices::install(services).agentControl, refusing);
    EXPECT_TRUE(WorkspaceServices::agentControl()->prepare({}).isPrepared());
    WorkspaceServices::install(before);
}

// Without the application's launcher no tool starts: a restart keeps the command as it is,
// a refresh gets a terminal without one, and a closed pane's plugin folder is only forgotten.
TEST(PaneLaunchServicesTest, TheRelaunchStandInStartsNoTool)
{
    // These doubles don't cover relaunch, which is why it is set to null separately below.
    testing::ScopedWorkspaceDoubles doubles;
    WorkspaceServices::Set services = WorkspaceServices::current();
    services.relaunch = nullptr;
    const WorkspaceServices::Set before = WorkspaceServices::install(services);

    const std::shared_ptr<Tab> tab = testing::makeTab(QStringLiteral("T"));
    const std::shared_ptr<Pane> pane = testing::addPane(tab, QStringLiteral("P"), Harness::Claude,
                                                        QStringLiteral("/src/app/wt"));
    // The controller has no session, so these pending values are all that a restart can carry
    // over.
    auto controller = std::make_shared<TerminalController>();
    controller->setPendingDirectory(QStringLiteral("/src/app/wt"));
    controller->setPendingCommandArgs(QStringList{"claude", "--continue"});
    controller->setPendingEnvironment(QStringList{"A=1"});
    pane->installTerminalController(controller);
    const QUuid token = pane->restartToken();

    tab->restartPane(pane, nullptr);
    // The test still holds the old controller, so its address can't be reused and a different
    // pointer really means a new object.
    ASSERT_NE(pane->terminalController(), controller);
    EXPECT_NE(pane->restartToken(), token);
    EXPECT_EQ(pane->terminalController()->pendingCommandArgs(), (QStringList{"claude", "--continue"}));
    EXPECT_EQ(pane->terminalController()->pendingEnvironment(), QStringList{"A=1"});
    EXPECT_EQ(pane->terminalController()->pendingDirectory(), QStringLiteral("/src/app/wt"));
    EXPECT_FALSE(pane->isRestarting());

    const std::shared_ptr<TerminalController> restarted = pane->terminalController();
    // The new arguments and harness are stored on the pane, but the new terminal gets no command
    // at all. Its directory still carries over from the restarted one.
    tab->refreshPane(pane, QStringList{"--model", "opus"}, Harness::Codex, {}, nullptr);
    ASSERT_NE(pane->terminalController(), restarted);
    EXPECT_EQ(pane->terminalController()->pendingCommandArgs(), std::nullopt);
    EXPECT_EQ(pane->terminalController()->pendingDirectory(), QStringLiteral("/src/app/wt"));
    EXPECT_EQ(pane->harness(), Harness::Codex);
    EXPECT_EQ(pane->extraArgs(), (QStringList{"--model", "opus"}));

    // Only the stored path matters here; the test creates no folder for it.
    pane->setCursorAgentControlPluginDirectory(QStringLiteral("/run/zenquil-cursor-mcp-x"));
    tab->closePane(pane);
    EXPECT_FALSE(pane->cursorAgent().agentControlPluginDirectory);
    EXPECT_TRUE(tab->panes().isEmpty());
    WorkspaceServices::install(before);
}

} // namespace
} // namespace zenquil
