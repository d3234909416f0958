#pragma once

#include "Models/Harness.h"
#include "Models/PaneActivityState.h"
#include "Workspace/CursorPaneState.h"
#include "Workspace/OpenCodePaneState.h"
#include "Workspace/PaneSetupState.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Models/ScrollbackLimit.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class AppState;
class Tab;
class TerminalController;

// One agent session: a terminal in a tab's grid running one tool (or a plain shell) in one
// folder. Its tab owns it through a shared pointer; the pane owns its terminal controller and
// its status-line monitor, and points back to its tab, the workspace and the settings weakly,
// checking each before use. Releasing a pane stops nothing: whoever retires it first installs
// no controller and removes the monitor.
//
// Each observable property `x` has x(), setX() and xChanged(); a setter emits only on a real
// change, except setSetupState, which emits on every call. GUI thread only.
class Pane : public QObject {
    Q_OBJECT

    struct PrivateTag {};

public:
    // What the creator passes; every other property starts at its initial value.
    struct Creation {
        QUuid id;
        QString name;
        Harness harness = Harness::Claude;
        std::optional<QString> worktreeDirectory;
        bool worktreeIsManaged = false;
        std::weak_ptr<Tab> tab;
        std::optional<QUuid> profileID;
        std::optional<ScrollbackLimit> scrollbackOverride;
        bool agentControlInjectionEnabled = false;
    };

    static std::shared_ptr<Pane> create(const Creation& creation);
    Pane(PrivateTag, const Creation& creation);
    ~Pane() override;

    // Key of its notifications, its Agent Control credential, its status files; "pane.id".
    const QUuid& id() const { return id_; }

    // The title; also the folder name of its managed worktree.
    const QString& name() const { return name_; }
    void setName(const QString& value);

    Harness harness() const { return harness_; }
    void setHarness(Harness value);

    // The pane's own folder (a worktree); absent: it runs in its tab's folder.
    const std::optional<QString>& worktreeDirectory() const { return worktreeDirectory_; }
    void setWorktreeDirectory(const std::optional<QString>& value);

    // The application created the worktree under the tab's ".zenquil/worktrees" and may remove it.
    bool worktreeIsManaged() const { return worktreeIsManaged_; }
    void setWorktreeIsManaged(bool value);
    // Managed and already given its folder: there is a worktree that closing may remove. A pane
    // still setting up, or whose setup failed, has none yet.
    bool hasManagedWorktreeFolder() const
    {
        return worktreeIsManaged_ && worktreeDirectory_ && !worktreeDirectory_->isEmpty();
    }

    // The owning tab, or null once it is gone.
    std::shared_ptr<Tab> tab() const { return tab_.lock(); }

    const std::shared_ptr<TerminalController>& terminalController() const { return terminalController_; }
    // Absent for shell panes and while loading. Borrowed: valid until the monitor is replaced
    // or removed.
    PaneStatusMonitor* statusLineMonitor() const { return statusLineMonitor_.get(); }

    // The workspace the pane's callbacks report to; not observable.
    AppState* notificationAppState() const;
    void setNotificationAppState(AppState* appState);

    bool isPriority() const { return isPriority_; }
    void setIsPriority(bool value);
    bool isMerged() const { return isMerged_; }
    void setIsMerged(bool value);
    bool isClosed() const { return isClosed_; }
    void setIsClosed(bool value);

    // A fresh value tells the pane's view to build its terminal anew.
    const QUuid& restartToken() const { return restartToken_; }
    void setRestartToken(const QUuid& value);
    void renewRestartToken();

    const std::optional<QUuid>& profileID() const { return profileID_; }
    void setProfileID(const std::optional<QUuid>& value);

    const std::optional<ScrollbackLimit>& scrollbackOverride() const { return scrollbackOverride_; }
    void setScrollbackOverride(const std::optional<ScrollbackLimit>& value);

    const QStringList& extraArgs() const { return extraArgs_; }
    void setExtraArgs(const QStringList& value);
    const QMap<QString, QString>& extraEnvVars() const { return extraEnvVars_; }
    void setExtraEnvVars(const QMap<QString, QString>& value);

    // Absent: ready.
    const std::optional<PaneSetupState>& setupState() const { return setupState_; }
    void setSetupState(const std::optional<PaneSetupState>& value);

    bool agentControlInjectionEnabled() const { return agentControlInjectionEnabled_; }
    void setAgentControlInjectionEnabled(bool value);

    // True while the tab replaces the pane's process.
    bool isRestarting() const { return isRestarting_; }
    void setIsRestarting(bool value);

    AppSettings* appSettings() const;
    void setAppSettings(AppSettings* value);

    // Shown instead of the derived activity by interface test runs; never set by the app.
    const std::optional<PaneActivityState>& uiTestActivityStateOverride() const { return uiTestActivityStateOverride_; }
    void setUiTestActivityStateOverride(const std::optional<PaneActivityState>& value);

    // Tool-specific state, each change with its own signal below.
    const OpenCodePaneState& opencode() const { return opencode_; }
    void setOpencodeRaceLossRestarted(bool value);
    void setOpencodePort(const std::optional<int>& value);
    // Not observable: see OpenCodePaneState::serverPassword.
    void setOpencodeServerPassword(const std::optional<QString>& password) { opencode_.serverPassword = password; }
    void setOpencodeLaunchArgs(const std::optional<QStringList>& args) { opencode_.launchArgs = args; }
    void setOpencodeSessionID(const std::optional<QString>& value);

    const CursorPaneState& cursorAgent() const { return cursorAgent_; }
    void setCursorAgentControlPluginDirectory(const std::optional<QString>& value);

    // The pane's checkout: its own folder, else the managed worktree folder named after it
    // under its tab's folder (whether or not it exists or is managed); absent once the tab is
    // gone and the pane has no folder of its own.
    std::optional<QString> worktreePath() const;
    // The pane's own limit, else the settings' default, else a finite 5000 lines.
    ScrollbackLimit effectiveScrollback() const;

    // Replaces the terminal controller (null: none). The replaced controller loses the pane's
    // handlers but is not stopped; the same controller again does nothing.
    void installTerminalController(std::shared_ptr<TerminalController> controller);
    // Stops and drops the installed monitor, wires the new one and starts it. Installing the
    // monitor that is already installed does nothing.
    void installStatusLineMonitor(std::unique_ptr<PaneStatusMonitor> monitor);
    // Stops the installed monitor, takes the pane's listeners off it and drops it; notifies
    // even when there was none.
    void removeStatusLineMonitor();

    // Binds the pane to the workspace its events report to and wires its current terminal and
    // monitor.
    void bindNotifications(AppState* appState, bool isPriority);
    // Give the current controller or monitor the pane's workspace handlers (replacing the
    // pane's earlier ones; other listeners keep theirs). They do nothing while the pane is not
    // bound to a workspace or its tab is gone.
    void attachTerminalNotificationHandlers();
    void attachStatusLineNotificationHandlers();

signals:
    void nameChanged();
    void harnessChanged();
    void worktreeDirectoryChanged();
    void worktreeIsManagedChanged();
    void terminalControllerChanged();
    void statusLineMonitorChanged();
    void isPriorityChanged();
    void isMergedChanged();
    void isClosedChanged();
    void restartTokenChanged();
    void profileIDChanged();
    void scrollbackOverrideChanged();
    void extraArgsChanged();
    void extraEnvVarsChanged();
    void setupStateChanged();
    void agentControlInjectionEnabledChanged();
    void isRestartingChanged();
    void appSettingsChanged();
    void uiTestActivityStateOverrideChanged();
    void opencodeRaceLossRestartedChanged();
    void opencodePortChanged();
    void cursorAgentControlPluginDirectoryChanged();
    void opencodeSessionIDChanged();

private:
    // Takes the pane's handlers off a controller that is being replaced.
    void detachTerminalHandlers(TerminalController& controller);
    // Takes the pane's own listeners off the monitor's events.
    void detachStatusLineHandlers();

    const QUuid id_;
    QString name_;
    Harness harness_;
    std::optional<QString> worktreeDirectory_;
    bool worktreeIsManaged_;
    std::weak_ptr<Tab> tab_;
    std::shared_ptr<TerminalController> terminalController_;
    std::unique_ptr<PaneStatusMonitor> statusLineMonitor_;
    QList<QMetaObject::Connection> statusLineConnections_;
    QPointer<AppState> notificationAppState_;
    bool isPriority_ = false;
    bool isMerged_ = false;
    bool isClosed_ = false;
    QUuid restartToken_;
    std::optional<QUuid> profileID_;
    std::optional<ScrollbackLimit> scrollbackOverride_;
    QStringList extraArgs_;
    QMap<QString, QString> extraEnvVars_;
    std::optional<PaneSetupState> setupState_;
    bool agentControlInjectionEnabled_;
    bool isRestarting_ = false;
    QPointer<AppSettings> appSettings_;
    std::optional<PaneActivityState> uiTestActivityStateOverride_;
    OpenCodePaneState opencode_;
    CursorPaneState cursorAgent_;
};

} // namespace zenquil
