#include "Services/Launch/LauncherPaneSetupLaunch.h"

#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Services/Launch/PaneLauncher.h"
#include "Platform/Terminal/TerminalController.h"

namespace zenquil {

LauncherPaneSetupLaunch::LauncherPaneSetupLaunch(PaneLaunchDependencies dependencies)
    : fixed_(std::move(dependencies))
{
}

bool LauncherPaneSetupLaunch::launch(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane,
                                     const QString& processDirectory, const QStringList& extraArgs,
                                     const QMap<QString, QString>& extraEnvVars, AppSettings* appSettings)
{
    if (!tab || !pane)
        return false;
    const PaneLaunchDependencies dependencies = fixed_ ? *fixed_ : PaneLaunchDependencies::standard();
    const PaneLauncher launcher(dependencies);

    PaneLaunchMonitor* agentMonitor = nullptr;
    const Harness harness = pane->harness();
    if (harness == Harness::Claude || harness == Harness::Codex || harness == Harness::Cursor)
        agentMonitor = launcher.installMonitor(
            *pane, PaneLauncher::monitorParameters(*pane, *tab, processDirectory, extraEnvVars));
    // Interface test runs show panes without a process.
    if (dependencies.uiTesting)
        return true;

    const std::shared_ptr<TerminalController> controller = launcher.makeController(processDirectory, appSettings);
    launcher.applyToolLaunch(*controller, *pane, *tab, processDirectory, agentMonitor, extraArgs, extraEnvVars);
    if (!launcher.prepareAgentControl(*pane, *controller, appSettings))
        return false;
    pane->installTerminalController(controller);
    PaneLauncher::labelForTracing(*controller, *tab, *pane);
    return true;
}

} // namespace zenquil
