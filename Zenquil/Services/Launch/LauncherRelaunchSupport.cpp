#include "Services/Launch/LauncherRelaunchSupport.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Services/Launch/OpenCodeServerPassword.h"
#include "Services/Launch/PaneLauncher.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneLaunchCommands.h"
#include "Workspace/PaneLaunchMonitor.h"
#include "Workspace/Tab.h"

#include <utility>

namespace zenquil {

namespace {

// The OpenCode monitor of a relaunched server: its new port, the pane's session and the
// password the server was given.
std::unique_ptr<PaneStatusMonitor> makeOpenCodeMonitor(const PaneLaunchDependencies& dependencies, Tab& tab,
                                                       Pane& pane, const QString& workingDirectory,
                                                       const QMap<QString, QString>& extraEnvVars)
{
    PaneMonitorParameters parameters = PaneLauncher::monitorParameters(pane, tab, workingDirectory, extraEnvVars);
    parameters.opencodePort = pane.opencode().port;
    parameters.opencodeSessionID = pane.opencode().sessionID;
    parameters.opencodeEnvironment = extraEnvVars;
    if (pane.opencode().serverPassword && !OpenCodeServerPassword::fromVariables(extraEnvVars))
        parameters.opencodeEnvironment.insert(QLatin1String(OpenCodeServerPassword::kVariableName),
                                              *pane.opencode().serverPassword);
    return dependencies.monitors->makeMonitor(parameters);
}

// The options the running OpenCode was started with: a continue flag the launch added gives
// way to a session bound since, which the restart resumes by its identifier instead.
QStringList openCodeRestartArgs(const Pane& pane)
{
    QStringList args = pane.opencode().launchArgs.value_or(pane.extraArgs());
    const QString flag = HarnessFacts::of(Harness::OpenCode).continueFlag.toString();
    if (pane.opencode().sessionID && !pane.extraArgs().contains(flag))
        args.removeAll(flag);
    return args;
}

} // namespace

LauncherRelaunchSupport::LauncherRelaunchSupport(PaneLaunchDependencies dependencies)
    : fixed_(std::move(dependencies))
{
}

PaneLaunchDependencies LauncherRelaunchSupport::dependencies() const
{
    // Services installed after start-up still reach panes relaunched later.
    return fixed_ ? *fixed_ : PaneLaunchDependencies::standard();
}

bool LauncherRelaunchSupport::restart(Tab& tab, Pane& pane, AppSettings* settings)
{
    const PaneLaunchDependencies services = dependencies();
    const PaneLauncher launcher(services);
    const std::shared_ptr<TerminalController> current = pane.terminalController();
    if (!current)
        return false;
    auto next = std::make_shared<TerminalController>();
    next->setPendingDirectory(current->pendingDirectory());
    next->setPendingShell(current->pendingShell());
    if (current->pendingEnvironment())
        next->setPendingEnvironment(AgentControlLaunchInjection::removingControlEnvironment(*current->pendingEnvironment()));

    std::unique_ptr<PaneStatusMonitor> nextMonitor;
    // Configuring OpenCode records the new port and server password on the pane at once; a
    // refused relaunch must leave the running server's values (its monitor talks to it).
    const std::optional<int> previousPort = pane.opencode().port;
    const std::optional<QString> previousPassword = pane.opencode().serverPassword;
    const std::optional<QStringList> previousArgs = pane.opencode().launchArgs;
    if (HarnessFacts::of(pane.harness()).hasServer()) {
        launcher.configureOpenCodeController(*next, pane, openCodeRestartArgs(pane), pane.extraEnvVars(),
                                             pane.opencode().sessionID);
        const QString folder = pane.worktreeDirectory().value_or(tab.directory());
        nextMonitor = makeOpenCodeMonitor(services, tab, pane, folder, pane.extraEnvVars());
    } else if (current->pendingCommandArgs()) {
        next->setPendingCommandArgs(
            services.agentControl->removingControlArguments(*current->pendingCommandArgs(), pane.harness()));
    }

    if (!launcher.prepareAgentControl(pane, *next, settings)) {
        if (HarnessFacts::of(pane.harness()).hasServer()) {
            pane.setOpencodePort(previousPort);
            pane.setOpencodeServerPassword(previousPassword);
            pane.setOpencodeLaunchArgs(previousArgs);
        }
        return false;
    }
    if (TerminalSession* session = current->session())
        session->terminate();
    // The new OpenCode monitor only replaces the old one once the relaunch is certain, and
    // after the new terminal: its binding waits for that terminal's process, not the old one's.
    pane.installTerminalController(next);
    if (nextMonitor)
        pane.installStatusLineMonitor(std::move(nextMonitor));
    return true;
}

std::shared_ptr<TerminalController> LauncherRelaunchSupport::relaunchTool(Tab& tab, Pane& pane,
                                                                          const PaneToolRelaunch& relaunch)
{
    const PaneLauncher launcher(dependencies());
    std::shared_ptr<TerminalController> next;
    if (relaunch.keptPlace) {
        next = launcher.makeController(relaunch.keptPlace->directory.value_or(QString()), nullptr);
        next->setPendingDirectory(relaunch.keptPlace->directory);
        next->setPendingShell(relaunch.keptPlace->shell);
    } else {
        next = launcher.makeController(relaunch.workingDirectory, relaunch.settings);
    }

    PaneLaunchMonitor* monitor = nullptr;
    if (HarnessFacts::of(pane.harness()).hasFileMonitor())
        monitor = launcher.installMonitor(pane, PaneLauncher::monitorParameters(pane, tab, relaunch.workingDirectory,
                                                                                relaunch.extraEnvVars));
    launcher.applyToolLaunch(*next, pane, tab, relaunch.workingDirectory, monitor, relaunch.extraArgs,
                             relaunch.extraEnvVars);
    if (!launcher.prepareAgentControl(pane, *next, relaunch.settings))
        return nullptr;
    return next;
}

void LauncherRelaunchSupport::tearDownToolState(Pane& pane)
{
    if (const std::optional<QString> directory = pane.cursorAgent().agentControlPluginDirectory)
        dependencies().agentControl->removeCursorPluginDirectory(directory);
    pane.setCursorAgentControlPluginDirectory(std::nullopt);
}

std::shared_ptr<Pane> LauncherRelaunchSupport::addPane(const std::shared_ptr<Tab>& tab,
                                                       const PaneLaunchRequest& request)
{
    return PaneLauncher(dependencies()).addPane(tab, request);
}

void LauncherRelaunchSupport::openShellInPane(Pane& pane)
{
    PaneLauncher(dependencies()).openShellInPane(pane);
}

} // namespace zenquil
