/*
 * Provides the steps for starting a pane: checking that its harness is installed, probing its hook
 * events, and the launch itself. Each step fetches its dependencies anew, and in UI testing each
 * returns before a process is started. launch() returns false only when the tab or pane is missing
 * or agent control cannot be prepared.
 */
#include "Services/Launch/LauncherPaneSetupLaunch.h"

#include "Models/HarnessFacts.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Services/Launch/PaneLauncher.h"
#include "Platform/Terminal/TerminalController.h"
#include "Workspace/PaneLaunchCommands.h"

namespace zenquil {

LauncherPaneSetupLaunch::LauncherPaneSetupLaunch(PaneLaunchDependencies dependencies)
    : fixed_(std::move(dependencies))
{
}

PaneLaunchDependencies LauncherPaneSetupLaunch::dependencies() const
{
    // Without a set given to the constructor, the standard one is built again on each call, so no
    // step relies on an earlier step's copy.
    return fixed_ ? *fixed_ : PaneLaunchDependencies::standard();
}

QCoro::Task<bool> LauncherPaneSetupLaunch::isInstalled(Harness harness, QString shell)
{
    // This copy lives in the coroutine frame, so the function object called below outlives the
    // wait. When no check is supplied, the harness counts as installed.
    const PaneLaunchDependencies dependencies = this->dependencies();
    // Interface test runs start no process.
    if (dependencies.uiTesting || !dependencies.isInstalled)
        co_return true;
    QCoro::Task<bool> looking = dependencies.isInstalled(harness, std::move(shell));
    co_return co_await std::move(looking);
}

QCoro::Task<void> LauncherPaneSetupLaunch::prepare(Harness harness, QMap<QString, QString> extraEnvVars,
                                                   AppSettings*)
{
    const PaneLaunchDependencies dependencies = this->dependencies();
    // Finishes at once for a harness that does not probe hook events, or when either function the
    // probe needs is not set.
    if (!HarnessFacts::of(harness).probesHookEvents || dependencies.uiTesting || !dependencies.probeCodexHookEvents
        || !dependencies.applicationEnvironment)
        co_return;
    // The PATH the pane's Codex will be found on.
    const QStringList environment = PaneLaunchCommands::applyExtraEnvVars(
        extraEnvVars, PaneLaunchCommands::hostEnvironment(dependencies.applicationEnvironment()));
    QCoro::Task<void> probing = dependencies.probeCodexHookEvents(environment);
    co_await std::move(probing);
}

bool LauncherPaneSetupLaunch::launch(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane,
                                     const QString& processDirectory, const QStringList& extraArgs,
                                     const QMap<QString, QString>& extraEnvVars, AppSettings* appSettings)
{
    if (!tab || !pane)
        return false;
    const PaneLaunchDependencies dependencies = this->dependencies();
    const PaneLauncher launcher(dependencies);

    // Stays null for a harness without a file monitor, and is passed on to the tool launch as
    // such.
    PaneLaunchMonitor* agentMonitor = nullptr;
    const Harness harness = pane->harness();
    // Comes before the UI testing return, so panes in such runs get their monitor too, and before
    // the tool launch, which takes the monitor as an argument.
    if (HarnessFacts::of(harness).hasFileMonitor())
        agentMonitor = launcher.installMonitor(
            *pane, PaneLauncher::monitorParameters(*pane, *tab, processDirectory, extraEnvVars));
    // Interface test runs show panes without a process.
    if (dependencies.uiTesting)
        return true;

    const std::shared_ptr<TerminalController> controller = launcher.makeController(processDirectory, appSettings);
    launcher.applyToolLaunch(*controller, *pane, *tab, processDirectory, agentMonitor, extraArgs, extraEnvVars);
    // Runs before the controller is installed in the pane, so a failure here leaves the pane
    // without this controller.
    if (!launcher.prepareAgentControl(*pane, *controller, appSettings))
        return false;
    pane->installTerminalController(controller);
    PaneLauncher::labelForTracing(*controller, *tab, *pane);
    return true;
}

} // namespace zenquil
