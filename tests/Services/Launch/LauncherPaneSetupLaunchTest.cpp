/*
 * Compares two ways to launch a pane: added in one step by PaneLauncher, or first shown in a
 * loading state and then launched by LauncherPaneSetupLaunch. The comparison reads the pending
 * command, environment, directory and shell from each terminal controller, so no process has to
 * start. A second test covers the two cases that end without a controller, a refusal and an
 * interface test run.
 */
#include "Services/Launch/LauncherPaneSetupLaunch.h"

#include "Models/AppSettings.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetup.h"
#include "Workspace/Tab.h"
#include "Services/Launch/PaneLauncher.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"

#include "LaunchTestDoubles.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::LaunchFixture;

// Differs from the tab's "/src/web", so a launch that fell back to the tab's directory would fail
// the directory check.
const QString kFolder = QStringLiteral("/src/web/.zenquil/worktrees/api");

// A pane set up after its worktree resolved runs exactly what a pane added in one step runs.
TEST(LauncherPaneSetupLaunchTest, ASetUpPaneGetsTheSameLaunchAsAPaneAddedAtOnce)
{
    testing::ScopedTestHome home;
    AppSettings settings;
    for (Harness harness : {Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode, Harness::Shell}) {
        const std::string label = harnessRawValue(harness).toStdString();
        LaunchFixture fixture;
        const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), QStringLiteral("web"), QStringLiteral("/src/web"));

        PaneLauncher::AddPaneRequest request;
        request.name = QStringLiteral("api");
        request.harness = harness;
        // The apostrophe and the slash would show up any difference in how the two ways quote or
        // split arguments.
        request.extraArgs = {QStringLiteral("--name"), QStringLiteral("web/it's")};
        request.extraEnvVars = {{QStringLiteral("K"), QStringLiteral("v")}};
        request.worktreeDirectory = kFolder;
        request.agentControlInjectionEnabled = true;
        request.appSettings = &settings;
        const std::shared_ptr<Pane> direct = PaneLauncher(fixture.dependencies()).addPane(tab, request);

        // Both panes live in the same tab under the same name, so the names in their entries match
        // and the identifiers are left as the expected difference.
        const std::shared_ptr<Pane> pane = PaneSetup::addPaneWithLoadingState(
            tab, Uuid::create(), QStringLiteral("api"), harness, true, std::nullopt, std::nullopt, true, &settings);
        // As the setup leaves the pane right before it launches.
        pane->setWorktreeDirectory(kFolder);
        // The same values are stored on the pane and passed to launch() below; keep the two in
        // step with the request or the comparison loses its meaning.
        pane->setExtraArgs(request.extraArgs);
        pane->setExtraEnvVars(request.extraEnvVars);
        LauncherPaneSetupLaunch launch(fixture.dependencies());
        ASSERT_TRUE(launch.launch(tab, pane, kFolder, request.extraArgs, request.extraEnvVars, &settings)) << label;

        const std::shared_ptr<TerminalController> expected = direct->terminalController();
        const std::shared_ptr<TerminalController> actual = pane->terminalController();
        ASSERT_TRUE(expected && actual) << label;
        // The pane identifiers differ; everything else is the same.
        const auto withoutIDs = [&](QStringList items, const Pane& p) {
            // The identifier sits inside longer strings, so it is replaced in place:
            // "/run/z/zenquil-codex-hook-<id>.py" turns into "/run/z/zenquil-codex-hook-<pane>.py"
            // for both panes.
            for (QString& item : items)
                item.replace(Uuid::format(p.id()), QStringLiteral("<pane>"));
            return items;
        };
        // A controller without pending arguments counts as one with an empty list here, and the
        // environment check below does the same.
        EXPECT_EQ(withoutIDs(actual->pendingCommandArgs().value_or(QStringList{}), *pane),
                  withoutIDs(expected->pendingCommandArgs().value_or(QStringList{}), *direct))
            << label;
        EXPECT_EQ(withoutIDs(actual->pendingEnvironment().value_or(QStringList{}), *pane),
                  withoutIDs(expected->pendingEnvironment().value_or(QStringList{}), *direct))
            << label;
        EXPECT_EQ(actual->pendingDirectory(), kFolder) << label;
        EXPECT_EQ(actual->pendingShell(), expected->pendingShell()) << label;
        // Each pane has a monitor of its own, so only its presence can be compared, not the
        // pointer.
        EXPECT_EQ(bool(pane->statusLineMonitor()), bool(direct->statusLineMonitor())) << label;
        EXPECT_EQ(actual->session()->telemetryPaneUUID(), pane->id()) << label;
        EXPECT_EQ(actual->session()->telemetryTabName(), QStringLiteral("web")) << label;
    }
}

TEST(LauncherPaneSetupLaunchTest, ARefusedCredentialOrAnInterfaceTestRunInstallsNoController)
{
    testing::ScopedTestHome home;
    AppSettings settings;
    struct Case {
        bool refuse;
        bool uiTesting;
        bool launched;
    };
    // A refusal makes launch() return false. An interface test run returns true although no
    // controller is installed, so callers cannot take true to mean that a terminal exists.
    for (const Case& c : {Case{true, false, false}, Case{false, true, true}}) {
        LaunchFixture fixture;
        if (c.refuse)
            fixture.injection->refusal = QStringLiteral("No credential.");
        // Must be set before fixture.dependencies() is called below, since that copies the flag.
        fixture.uiTesting = c.uiTesting;
        const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), QStringLiteral("web"), QStringLiteral("/src/web"));
        const std::shared_ptr<Pane> pane = PaneSetup::addPaneWithLoadingState(
            tab, Uuid::create(), QStringLiteral("api"), Harness::Codex, true, std::nullopt, std::nullopt, true, &settings);
        LauncherPaneSetupLaunch launch(fixture.dependencies());
        EXPECT_EQ(launch.launch(tab, pane, kFolder, {}, {}, &settings), c.launched);
        EXPECT_FALSE(pane->terminalController());
        // The refusal sentence has to reach the pane unchanged, as the error of its failed setup.
        // The other case makes no claim about the setup state.
        if (c.refuse) {
            ASSERT_TRUE(pane->setupState() && pane->setupState()->isFailed());
            EXPECT_EQ(pane->setupState()->error(), QStringLiteral("No credential."));
        }
    }
}

} // namespace
} // namespace zenquil
