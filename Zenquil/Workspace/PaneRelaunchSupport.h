#pragma once

#include "Workspace/PaneLaunchRequest.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class Pane;
class PaneStatusMonitor;
class Tab;
class TerminalController;

// What a pane's relaunch needs from the launch and Agent Control layers: the credential
// preparation, the OpenCode configuration, the tool's command line, a fresh status-line
// monitor and the stripping of an earlier injection. The application installs the one that
// launches through PaneLauncher; until then a stand-in launches nothing. GUI thread only.
class PaneRelaunchSupport {
public:
    virtual ~PaneRelaunchSupport() = default;

    // Rewrites the controller's arguments and environment for the pane's credential. False
    // when the injection refused; the pane's setupState is then failed.
    virtual bool prepareAgentControl(Tab& tab, Pane& pane, TerminalController& controller, AppSettings* settings) = 0;
    // Fills an OpenCode controller: port, server credentials, command line resuming `sessionID`.
    virtual void configureOpenCodeController(Tab& tab, Pane& pane, TerminalController& controller,
                                             const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars,
                                             const std::optional<QString>& sessionID) = 0;
    // A monitor for the pane in `workingDirectory` with its current OpenCode port and session.
    virtual std::unique_ptr<PaneStatusMonitor> makeStatusLineMonitor(Tab& tab, Pane& pane,
                                                                      const QString& workingDirectory,
                                                                      const QMap<QString, QString>& opencodeEnvironment,
                                                                      const QMap<QString, QString>& customFieldEnvironment) = 0;
    // The command and environment without what an earlier injection added.
    virtual QStringList removingControlArguments(const QStringList& command, const Pane& pane) = 0;
    virtual QStringList removingControlEnvironment(const QStringList& environment) = 0;
    // Deletes the application's own temporary Cursor plugin folder; anything else is left.
    virtual void removeCursorPlugin(const std::optional<QString>& directory) = 0;

    // The application's environment for a new pane process (without "__CF" variables).
    virtual QStringList hostEnvironment() = 0;
    // The shell the settings choose; none without settings.
    virtual std::optional<QString> shell(AppSettings* settings) = 0;
    // Launches the pane's current tool into the controller: for Claude Code, Codex and Cursor
    // a new monitor is installed on the pane first; OpenCode is configured and then gets its
    // monitor; the shell gets no command. The extra variables come before the tool's entries.
    virtual void applyToolLaunch(Tab& tab, Pane& pane, TerminalController& controller,
                                 const QString& workingDirectory, const QStringList& extraArgs,
                                 const QMap<QString, QString>& extraEnvVars) = 0;
    // Creates, launches and appends a pane (one step; no session file, no selection).
    virtual std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab,
                                          const PaneLaunchRequest& request) = 0;
    // Ends the pane's process and its credential and puts a plain shell in its place, in the
    // same folder and environment without the injection. Nothing without a controller; the
    // stand-in changes nothing.
    virtual void openShellInPane(Pane&) {}

    // Never null.
    static std::shared_ptr<PaneRelaunchSupport> shared();
    // Returns the previous one; null puts the stand-in back.
    static std::shared_ptr<PaneRelaunchSupport> install(std::shared_ptr<PaneRelaunchSupport> support);
};

} // namespace zenquil
