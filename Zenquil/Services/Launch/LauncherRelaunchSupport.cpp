#include "Services/Launch/LauncherRelaunchSupport.h"

#include "Models/AppSettings.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Terminal/TerminalController.h"
#include "Services/Launch/OpenCodeServerPassword.h"
#include "Services/Launch/PaneLauncher.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneLaunchCommands.h"
#include "Workspace/PaneLaunchMonitor.h"
#include "Workspace/Tab.h"

#include <utility>

namespace zenquil {

namespace {

bool hasFileMonitor(Harness harness)
{
    return harness == Harness::Claude || harness == Harness::Codex || harness == Harness::Cursor;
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

bool LauncherRelaunchSupport::prepareAgentControl(Tab&, Pane& pane, TerminalController& controller,
                                                  AppSettings* settings)
{
    return PaneLauncher(dependencies()).prepareAgentControl(pane, controller, settings);
}

void LauncherRelaunchSupport::configureOpenCodeController(Tab&, Pane& pane, TerminalController& controller,
                                                          const QStringList& extraArgs,
                                                          const QMap<QString, QString>& extraEnvVars,
                                                          const std::optional<QString>& sessionID)
{
    PaneLauncher(dependencies()).configureOpenCodeController(controller, pane, extraArgs, extraEnvVars, sessionID);
}

std::unique_ptr<PaneStatusMonitor> LauncherRelaunchSupport::makeStatusLineMonitor(
    Tab& tab, Pane& pane, const QString& workingDirectory, const QMap<QString, QString>& opencodeEnvironment,
    const QMap<QString, QString>& customFieldEnvironment)
{
    PaneMonitorParameters parameters = PaneLauncher::monitorParameters(pane, tab, workingDirectory,
                                                                       customFieldEnvironment);
    parameters.opencodePort = pane.opencode().port;
    parameters.opencodeSessionID = pane.opencode().sessionID;
    parameters.opencodeEnvironment = opencodeEnvironment;
    // The client must know the password the relaunched server was given.
    if (pane.opencode().serverPassword && !OpenCodeServerPassword::fromVariables(opencodeEnvironment))
        parameters.opencodeEnvironment.insert(QLatin1String(OpenCodeServerPassword::kVariableName),
                                              *pane.opencode().serverPassword);
    return dependencies().monitors->makeMonitor(parameters);
}

QStringList LauncherRelaunchSupport::removingControlArguments(const QStringList& command, const Pane& pane)
{
    return dependencies().agentControl->removingControlArguments(command, pane.harness());
}

QStringList LauncherRelaunchSupport::removingControlEnvironment(const QStringList& environment)
{
    return AgentControlLaunchInjection::removingControlEnvironment(environment);
}

void LauncherRelaunchSupport::removeCursorPlugin(const std::optional<QString>& directory)
{
    if (directory)
        dependencies().agentControl->removeCursorPluginDirectory(directory);
}

QStringList LauncherRelaunchSupport::hostEnvironment()
{
    return PaneLaunchCommands::hostEnvironment(dependencies().applicationEnvironment());
}

std::optional<QString> LauncherRelaunchSupport::shell(AppSettings* settings)
{
    if (!settings)
        return std::nullopt;
    return ShellResolver::resolved(settings->preferredShell());
}

void LauncherRelaunchSupport::applyToolLaunch(Tab& tab, Pane& pane, TerminalController& controller,
                                              const QString& workingDirectory, const QStringList& extraArgs,
                                              const QMap<QString, QString>& extraEnvVars)
{
    const PaneLauncher launcher(dependencies());
    PaneLaunchMonitor* monitor = nullptr;
    if (hasFileMonitor(pane.harness()))
        monitor = launcher.installMonitor(pane, PaneLauncher::monitorParameters(pane, tab, workingDirectory,
                                                                                extraEnvVars));
    launcher.applyToolLaunch(controller, pane, tab, workingDirectory, monitor, extraArgs, extraEnvVars);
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
