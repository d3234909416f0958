#pragma once

#include "Models/AgentControlSettings.h"
#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/ExistingWorktreeManagement.h"
#include "Models/ExitBehavior.h"
#include "Models/FocusModeTabSwitchBehavior.h"
#include "Models/Harness.h"
#include "Models/Profile.h"
#include "Models/ScrollbackLimit.h"
#include "Models/SidebarSide.h"
#include "Models/StatusLineConfig.h"
#include "Models/WorktreeBaseRef.h"
#include "Models/WorktreeCleanupBehavior.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace zenquil {

// Every user setting of the application, with its default. There is one instance, made at
// start-up with the defaults and filled from the settings files by the launch task; views and
// services read it and listen to its signals. It holds values only: loading and saving belong
// to the persistence layer, and it checks no range or format (the loaders and editors do).
//
// Each setting `x` has a getter x(), a setter setX() and a signal xChanged(); the lists of
// each tool are keyed by the tool, with one signal that carries it. A setter emits
// only when the new value differs by the type's own equality, but it always stores the value
// it is given: StatusLineConfig's equality ignores its migration flag, and clearing that flag
// must still reach the stored copy. setActive() and modifyProfiles() emit on every call.
//
// GUI thread only. Services that work on other threads copy what they need when configured.
class AppSettings : public QObject {
    Q_OBJECT

    Q_PROPERTY(zenquil::StatusLineConfig statusLineConfig READ statusLineConfig WRITE setStatusLineConfig NOTIFY
                   statusLineConfigChanged)
    Q_PROPERTY(QSet<QString> activeTools READ activeTools WRITE setActiveTools NOTIFY activeToolsChanged)
    Q_PROPERTY(QString defaultBranch READ defaultBranch WRITE setDefaultBranch NOTIFY defaultBranchChanged)
    Q_PROPERTY(bool isDefaultBranchEnabled READ isDefaultBranchEnabled WRITE setIsDefaultBranchEnabled NOTIFY
                   isDefaultBranchEnabledChanged)
    Q_PROPERTY(zenquil::SidebarSide notificationSidebarSide READ notificationSidebarSide WRITE
                   setNotificationSidebarSide NOTIFY notificationSidebarSideChanged)
    Q_PROPERTY(bool alwaysShowNotificationsSidebar READ alwaysShowNotificationsSidebar WRITE
                   setAlwaysShowNotificationsSidebar NOTIFY alwaysShowNotificationsSidebarChanged)
    Q_PROPERTY(bool isPriorityNotificationsEnabled READ isPriorityNotificationsEnabled WRITE
                   setIsPriorityNotificationsEnabled NOTIFY isPriorityNotificationsEnabledChanged)
    Q_PROPERTY(bool isMacOSBannerNotificationsEnabled READ isMacOSBannerNotificationsEnabled WRITE
                   setIsMacOSBannerNotificationsEnabled NOTIFY isMacOSBannerNotificationsEnabledChanged)
    Q_PROPERTY(bool isCursorNotificationHookAttentionEnabled READ isCursorNotificationHookAttentionEnabled WRITE
                   setIsCursorNotificationHookAttentionEnabled NOTIFY isCursorNotificationHookAttentionEnabledChanged)
    Q_PROPERTY(bool isClaudeStopNotificationEnabled READ isClaudeStopNotificationEnabled WRITE
                   setIsClaudeStopNotificationEnabled NOTIFY isClaudeStopNotificationEnabledChanged)
    Q_PROPERTY(bool isOpencodeStopNotificationEnabled READ isOpencodeStopNotificationEnabled WRITE
                   setIsOpencodeStopNotificationEnabled NOTIFY isOpencodeStopNotificationEnabledChanged)
    Q_PROPERTY(bool continueOnRestart READ continueOnRestart WRITE setContinueOnRestart NOTIFY continueOnRestartChanged)
    Q_PROPERTY(zenquil::WorktreeCleanupBehavior worktreeCleanupBehavior READ worktreeCleanupBehavior WRITE
                   setWorktreeCleanupBehavior NOTIFY worktreeCleanupBehaviorChanged)
    Q_PROPERTY(zenquil::ExistingWorktreeManagement existingWorktreeManagement READ existingWorktreeManagement WRITE
                   setExistingWorktreeManagement NOTIFY existingWorktreeManagementChanged)
    Q_PROPERTY(zenquil::WorktreeBaseRef worktreeBaseRef READ worktreeBaseRef WRITE setWorktreeBaseRef NOTIFY
                   worktreeBaseRefChanged)
    Q_PROPERTY(bool debugModeEnabled READ debugModeEnabled WRITE setDebugModeEnabled NOTIFY debugModeEnabledChanged)
    Q_PROPERTY(bool githubPRTrackingEnabled READ githubPRTrackingEnabled WRITE setGithubPRTrackingEnabled NOTIFY
                   githubPRTrackingEnabledChanged)
    Q_PROPERTY(bool isPRMergedNotificationsEnabled READ isPRMergedNotificationsEnabled WRITE
                   setIsPRMergedNotificationsEnabled NOTIFY isPRMergedNotificationsEnabledChanged)
    Q_PROPERTY(bool isPRClosedNotificationsEnabled READ isPRClosedNotificationsEnabled WRITE
                   setIsPRClosedNotificationsEnabled NOTIFY isPRClosedNotificationsEnabledChanged)
    Q_PROPERTY(qint64 prPollingIntervalSeconds READ prPollingIntervalSeconds WRITE setPrPollingIntervalSeconds NOTIFY
                   prPollingIntervalSecondsChanged)
    Q_PROPERTY(qint64 prRequestTimeoutSeconds READ prRequestTimeoutSeconds WRITE setPrRequestTimeoutSeconds NOTIFY
                   prRequestTimeoutSecondsChanged)
    Q_PROPERTY(bool prBackgroundRefreshEnabled READ prBackgroundRefreshEnabled WRITE setPrBackgroundRefreshEnabled
                   NOTIFY prBackgroundRefreshEnabledChanged)
    Q_PROPERTY(qint64 prBackgroundPollingIntervalSeconds READ prBackgroundPollingIntervalSeconds WRITE
                   setPrBackgroundPollingIntervalSeconds NOTIFY prBackgroundPollingIntervalSecondsChanged)
    Q_PROPERTY(zenquil::ScrollbackLimit defaultScrollback READ defaultScrollback WRITE setDefaultScrollback NOTIFY
                   defaultScrollbackChanged)
    Q_PROPERTY(zenquil::ExitBehavior exitBehavior READ exitBehavior WRITE setExitBehavior NOTIFY exitBehaviorChanged)
    Q_PROPERTY(QList<zenquil::Profile> profiles READ profiles WRITE setProfiles NOTIFY profilesChanged)
    Q_PROPERTY(bool autoSetSessionName READ autoSetSessionName WRITE setAutoSetSessionName NOTIFY
                   autoSetSessionNameChanged)
    Q_PROPERTY(QString preferredShell READ preferredShell WRITE setPreferredShell NOTIFY preferredShellChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)
    Q_PROPERTY(bool paneActivityIndicatorsEnabled READ paneActivityIndicatorsEnabled WRITE
                   setPaneActivityIndicatorsEnabled NOTIFY paneActivityIndicatorsEnabledChanged)
    Q_PROPERTY(zenquil::FocusModeTabSwitchBehavior focusModeTabSwitchBehavior READ focusModeTabSwitchBehavior WRITE
                   setFocusModeTabSwitchBehavior NOTIFY focusModeTabSwitchBehaviorChanged)
    Q_PROPERTY(bool hideNotificationSidebarWhileFocused READ hideNotificationSidebarWhileFocused WRITE
                   setHideNotificationSidebarWhileFocused NOTIFY hideNotificationSidebarWhileFocusedChanged)
    Q_PROPERTY(bool updateReminderEnabled READ updateReminderEnabled WRITE setUpdateReminderEnabled NOTIFY
                   updateReminderEnabledChanged)
    Q_PROPERTY(zenquil::AgentControlInjectionPolicy agentControlInjectionPolicy READ agentControlInjectionPolicy WRITE
                   setAgentControlInjectionPolicy NOTIFY agentControlInjectionPolicyChanged)
    Q_PROPERTY(zenquil::AgentControlScope agentControlScope READ agentControlScope WRITE setAgentControlScope NOTIFY
                   agentControlScopeChanged)

public:
    // Every setting at its default; the catalogs are copies of the built-in ones.
    explicit AppSettings(QObject* parent = nullptr);
    ~AppSettings() override;

    // ---- Command-line options and environment variables of each tool ----
    // The option list of a tool; empty for the shell.
    const QList<CLIOptionConfig>& cliOptions(Harness harness) const;
    // Replaces that tool's whole option list and emits cliOptionsChanged(harness) when it
    // differs; does nothing for the shell.
    void setCliOptions(Harness harness, const QList<CLIOptionConfig>& value);
    // The environment-variable list of a tool; empty for tools without a variable catalogue.
    const QList<EnvVarConfig>& envVarOptions(Harness harness) const;
    // Replaces that tool's whole variable list and emits envVarOptionsChanged(harness) when it
    // differs; does nothing for tools that have none.
    void setEnvVarOptions(Harness harness, const QList<EnvVarConfig>& value);

    // ---- Status line ----
    // The global layout, used by every pane whose profile carries none.
    const StatusLineConfig& statusLineConfig() const { return statusLineConfig_; }
    void setStatusLineConfig(const StatusLineConfig& value);

    // ---- Tools ----
    // The switched-on tools as raw values; may hold strings that are no tool's raw value.
    const QSet<QString>& activeTools() const { return activeTools_; }
    void setActiveTools(const QSet<QString>& value);
    // Switches one tool on or off. Emits activeToolsChanged every time, even when the set
    // already was as asked.
    void setActive(Harness harness, bool on);
    // The switched-on agent tools, always in the order Claude Code, Codex, Cursor, OpenCode;
    // never the shell, and unknown strings are ignored.
    QList<Harness> activeHarnesses() const;

    // ---- Branches and worktrees ----
    const QString& defaultBranch() const { return defaultBranch_; }
    void setDefaultBranch(const QString& value);
    // When false, new worktrees have no default base branch.
    bool isDefaultBranchEnabled() const { return isDefaultBranchEnabled_; }
    void setIsDefaultBranchEnabled(bool value);
    WorktreeCleanupBehavior worktreeCleanupBehavior() const { return worktreeCleanupBehavior_; }
    void setWorktreeCleanupBehavior(WorktreeCleanupBehavior value);
    ExistingWorktreeManagement existingWorktreeManagement() const { return existingWorktreeManagement_; }
    void setExistingWorktreeManagement(ExistingWorktreeManagement value);
    WorktreeBaseRef worktreeBaseRef() const { return worktreeBaseRef_; }
    void setWorktreeBaseRef(WorktreeBaseRef value);

    // ---- Notifications ----
    SidebarSide notificationSidebarSide() const { return notificationSidebarSide_; }
    void setNotificationSidebarSide(SidebarSide value);
    bool alwaysShowNotificationsSidebar() const { return alwaysShowNotificationsSidebar_; }
    void setAlwaysShowNotificationsSidebar(bool value);
    bool isPriorityNotificationsEnabled() const { return isPriorityNotificationsEnabled_; }
    void setIsPriorityNotificationsEnabled(bool value);
    // Desktop banners for panes that need attention.
    bool isMacOSBannerNotificationsEnabled() const { return isMacOSBannerNotificationsEnabled_; }
    void setIsMacOSBannerNotificationsEnabled(bool value);
    bool isCursorNotificationHookAttentionEnabled() const { return isCursorNotificationHookAttentionEnabled_; }
    void setIsCursorNotificationHookAttentionEnabled(bool value);
    bool isClaudeStopNotificationEnabled() const { return isClaudeStopNotificationEnabled_; }
    void setIsClaudeStopNotificationEnabled(bool value);
    bool isOpencodeStopNotificationEnabled() const { return isOpencodeStopNotificationEnabled_; }
    void setIsOpencodeStopNotificationEnabled(bool value);
    bool hideNotificationSidebarWhileFocused() const { return hideNotificationSidebarWhileFocused_; }
    void setHideNotificationSidebarWhileFocused(bool value);

    // ---- Panes ----
    bool continueOnRestart() const { return continueOnRestart_; }
    void setContinueOnRestart(bool value);
    const ScrollbackLimit& defaultScrollback() const { return defaultScrollback_; }
    void setDefaultScrollback(const ScrollbackLimit& value);
    ExitBehavior exitBehavior() const { return exitBehavior_; }
    void setExitBehavior(ExitBehavior value);
    bool autoSetSessionName() const { return autoSetSessionName_; }
    void setAutoSetSessionName(bool value);
    // Full path of the shell agents start in; empty means detect it.
    const QString& preferredShell() const { return preferredShell_; }
    void setPreferredShell(const QString& value);
    bool paneActivityIndicatorsEnabled() const { return paneActivityIndicatorsEnabled_; }
    void setPaneActivityIndicatorsEnabled(bool value);
    FocusModeTabSwitchBehavior focusModeTabSwitchBehavior() const { return focusModeTabSwitchBehavior_; }
    void setFocusModeTabSwitchBehavior(FocusModeTabSwitchBehavior value);

    // ---- Pull requests (intervals and time-out in seconds) ----
    bool githubPRTrackingEnabled() const { return githubPRTrackingEnabled_; }
    void setGithubPRTrackingEnabled(bool value);
    bool isPRMergedNotificationsEnabled() const { return isPRMergedNotificationsEnabled_; }
    void setIsPRMergedNotificationsEnabled(bool value);
    bool isPRClosedNotificationsEnabled() const { return isPRClosedNotificationsEnabled_; }
    void setIsPRClosedNotificationsEnabled(bool value);
    qint64 prPollingIntervalSeconds() const { return prPollingIntervalSeconds_; }
    void setPrPollingIntervalSeconds(qint64 value);
    qint64 prRequestTimeoutSeconds() const { return prRequestTimeoutSeconds_; }
    void setPrRequestTimeoutSeconds(qint64 value);
    bool prBackgroundRefreshEnabled() const { return prBackgroundRefreshEnabled_; }
    void setPrBackgroundRefreshEnabled(bool value);
    qint64 prBackgroundPollingIntervalSeconds() const { return prBackgroundPollingIntervalSeconds_; }
    void setPrBackgroundPollingIntervalSeconds(qint64 value);

    // ---- Profiles ----
    // The launch profiles, in the user's order.
    const QList<Profile>& profiles() const { return profiles_; }
    void setProfiles(const QList<Profile>& value);
    // Edits the list in place (append, remove, change one element). Emits profilesChanged
    // afterwards every time, whether or not the list changed.
    void modifyProfiles(const std::function<void(QList<Profile>&)>& edit);

    // ---- Application ----
    bool debugModeEnabled() const { return debugModeEnabled_; }
    void setDebugModeEnabled(bool value);
    bool hasCompletedOnboarding() const { return hasCompletedOnboarding_; }
    void setHasCompletedOnboarding(bool value);
    bool updateReminderEnabled() const { return updateReminderEnabled_; }
    void setUpdateReminderEnabled(bool value);

    // ---- Agent Control defaults ----
    AgentControlInjectionPolicy agentControlInjectionPolicy() const { return agentControlInjectionPolicy_; }
    void setAgentControlInjectionPolicy(AgentControlInjectionPolicy value);
    AgentControlScope agentControlScope() const { return agentControlScope_; }
    void setAgentControlScope(AgentControlScope value);

signals:
    // One tool's option or variable list changed.
    void cliOptionsChanged(zenquil::Harness harness);
    void envVarOptionsChanged(zenquil::Harness harness);
    void statusLineConfigChanged();
    void activeToolsChanged();
    void defaultBranchChanged();
    void isDefaultBranchEnabledChanged();
    void notificationSidebarSideChanged();
    void alwaysShowNotificationsSidebarChanged();
    void isPriorityNotificationsEnabledChanged();
    void isMacOSBannerNotificationsEnabledChanged();
    void isCursorNotificationHookAttentionEnabledChanged();
    void isClaudeStopNotificationEnabledChanged();
    void isOpencodeStopNotificationEnabledChanged();
    void continueOnRestartChanged();
    void worktreeCleanupBehaviorChanged();
    void existingWorktreeManagementChanged();
    void worktreeBaseRefChanged();
    void debugModeEnabledChanged();
    void githubPRTrackingEnabledChanged();
    void isPRMergedNotificationsEnabledChanged();
    void isPRClosedNotificationsEnabledChanged();
    void prPollingIntervalSecondsChanged();
    void prRequestTimeoutSecondsChanged();
    void prBackgroundRefreshEnabledChanged();
    void prBackgroundPollingIntervalSecondsChanged();
    void defaultScrollbackChanged();
    void exitBehaviorChanged();
    void profilesChanged();
    void autoSetSessionNameChanged();
    void preferredShellChanged();
    void hasCompletedOnboardingChanged();
    void paneActivityIndicatorsEnabledChanged();
    void focusModeTabSwitchBehaviorChanged();
    void hideNotificationSidebarWhileFocusedChanged();
    void updateReminderEnabledChanged();
    void agentControlInjectionPolicyChanged();
    void agentControlScopeChanged();

private:
    // Stores `value` and emits `changed` when it differs from what was stored.
    template <class T>
    void assign(T& stored, const T& value, void (AppSettings::*changed)());
    // The list of one tool; empty for a tool without such a list.
    template <class T>
    static const QList<T>& toolListOf(const QHash<Harness, QList<T>>& lists, Harness harness);
    // Stores one tool's list and emits `changed` with the tool when it differs.
    template <class T>
    void assignToolList(QHash<Harness, QList<T>>& lists, Harness harness, const QList<T>& value,
                        void (AppSettings::*changed)(Harness));

    // Keyed by the tools that have such a list (HarnessFacts).
    QHash<Harness, QList<CLIOptionConfig>> cliOptions_;
    QHash<Harness, QList<EnvVarConfig>> envVarOptions_;
    StatusLineConfig statusLineConfig_;
    QSet<QString> activeTools_;
    QString defaultBranch_ = QStringLiteral("main");
    bool isDefaultBranchEnabled_ = true;
    SidebarSide notificationSidebarSide_ = SidebarSide::Left;
    bool alwaysShowNotificationsSidebar_ = true;
    bool isPriorityNotificationsEnabled_ = true;
    bool isMacOSBannerNotificationsEnabled_ = true;
    bool isCursorNotificationHookAttentionEnabled_ = true;
    bool isClaudeStopNotificationEnabled_ = true;
    bool isOpencodeStopNotificationEnabled_ = true;
    bool continueOnRestart_ = true;
    WorktreeCleanupBehavior worktreeCleanupBehavior_ = WorktreeCleanupBehavior::Ask;
    ExistingWorktreeManagement existingWorktreeManagement_ = ExistingWorktreeManagement::Ask;
    WorktreeBaseRef worktreeBaseRef_ = WorktreeBaseRef::Fresh;
    bool debugModeEnabled_ = false;
    bool githubPRTrackingEnabled_ = true;
    bool isPRMergedNotificationsEnabled_ = true;
    bool isPRClosedNotificationsEnabled_ = true;
    qint64 prPollingIntervalSeconds_ = 30;
    qint64 prRequestTimeoutSeconds_ = 15;
    bool prBackgroundRefreshEnabled_ = true;
    qint64 prBackgroundPollingIntervalSeconds_ = 60;
    ScrollbackLimit defaultScrollback_ = ScrollbackLimit::finite(5000);
    ExitBehavior exitBehavior_ = ExitBehavior::Prompt;
    QList<Profile> profiles_;
    bool autoSetSessionName_ = true;
    QString preferredShell_;
    bool hasCompletedOnboarding_ = false;
    bool paneActivityIndicatorsEnabled_ = true;
    FocusModeTabSwitchBehavior focusModeTabSwitchBehavior_ = FocusModeTabSwitchBehavior::RememberFocus;
    bool hideNotificationSidebarWhileFocused_ = true;
    bool updateReminderEnabled_ = true;
    AgentControlInjectionPolicy agentControlInjectionPolicy_ = AgentControlInjectionPolicy::AskOn;
    AgentControlScope agentControlScope_ = AgentControlScope::Global;
};

} // namespace zenquil
