#pragma once

#include "Models/Harness.h"
#include "Services/Launch/OpenCodeLaunch.h"
#include "Services/Launch/PaneLaunchDependencies.h"
#include "Workspace/PaneLaunchRequest.h"
#include "Workspace/PaneMonitorParameters.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class Pane;
class PaneLaunchMonitor;
class Tab;
class TerminalController;

// Launches panes: fills a new terminal controller with the shell, folder, environment and
// command line of the pane's tool, installs the pane's status-line monitor, has Agent Control
// rewrite the launch for the pane's credential and installs the controller. It starts no
// process: the terminal starts it once the pane's view has settled. The steps are public so
// every launch path (new pane, delayed setup, relaunch, restore) follows the same recipe.
// GUI thread only.
class PaneLauncher {
public:
    using AddPaneRequest = PaneLaunchRequest;

    explicit PaneLauncher(PaneLaunchDependencies dependencies = PaneLaunchDependencies::standard());

    // Creates, launches and appends a pane and returns it. A refused Agent Control
    // preparation still appends the pane, failed and without a controller; its monitor stays.
    // Writes no session file and selects nothing.
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const AddPaneRequest& request) const;

    // Replaces the pane's exited agent by a plain shell in the same folder, with the old
    // environment minus the Agent Control entries; the pane's credential is revoked and it
    // is a shell pane from now on. A pane without a controller is left alone.
    void openShellInPane(Pane& pane) const;

    // The launch steps.

    // A controller with the host environment, the folder and the settings' shell (none
    // without settings).
    std::shared_ptr<TerminalController> makeController(const QString& workingDirectory, AppSettings* settings) const;

    // The parameters of an agent pane's monitor: no OpenCode port or session, an empty
    // OpenCode environment and the extra variables for custom fields.
    static PaneMonitorParameters monitorParameters(const Pane& pane, const Tab& tab, const QString& workingDirectory,
                                                   const QMap<QString, QString>& extraEnvVars);
    // Makes the monitor and installs it on the pane, which starts it. Borrowed result: valid
    // until the pane replaces or removes its monitor.
    PaneLaunchMonitor* installMonitor(Pane& pane, const PaneMonitorParameters& parameters) const;

    // The tool's entries and command line. `agentMonitor` is the monitor just installed for a
    // Claude Code, Codex or Cursor pane; an OpenCode pane gets its monitor here, after its port
    // is known. The shell gets nothing.
    void applyToolLaunch(TerminalController& controller, Pane& pane, const Tab& tab, const QString& workingDirectory,
                         PaneLaunchMonitor* agentMonitor, const QStringList& extraArgs,
                         const QMap<QString, QString>& extraEnvVars) const;

    // Finds the pane's port (waiting up to 2 s), records it on the pane and gives the
    // controller the OpenCode command line and entries, these in place of any pending ones of
    // their names: its environment already holds the pane's extra variables, and after a
    // restart the previous launch's. The result carries the server password for the monitor.
    OpenCodeLaunch::Result configureOpenCodeController(TerminalController& controller, Pane& pane,
                                                       const QStringList& extraArgs,
                                                       const QMap<QString, QString>& extraEnvVars,
                                                       const std::optional<QString>& resumeSessionID) const;

    // Has Agent Control rewrite the controller's command and environment (settings absent:
    // the pane's own). On refusal the pane's setup fails with the refusal's sentence, any
    // credential the attempt left is revoked, the pane's Cursor plugin folder is removed, the
    // controller is untouched and the result is false. On success the pane records the
    // launch's plugin folder (none for most launches), removing the one it had before.
    bool prepareAgentControl(Pane& pane, TerminalController& controller, AppSettings* settings) const;

    // The pane's identity on the terminal's own spans.
    static void labelForTracing(TerminalController& controller, const Tab& tab, const Pane& pane);

private:
    PaneLaunchDependencies dependencies_;
};

} // namespace zenquil
