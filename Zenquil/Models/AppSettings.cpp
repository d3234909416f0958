#include "Models/AppSettings.h"


#include <QDir>
#include <QFileInfo>

namespace zenquil {

AppSettings::AppSettings(QObject* parent)
    : QObject(parent)
    , cliOptions_(CLIOptionConfig::all())
    , codexCliOptions_(CLIOptionConfig::codexAll())
    , cursorCliOptions_(CLIOptionConfig::cursorAll())
    , opencodeCliOptions_(CLIOptionConfig::opencodeAll())
    , envVarOptions_(EnvVarConfig::all())
    , opencodeEnvVarOptions_(EnvVarConfig::opencodeAll())
    , activeTools_{harnessRawValue(Harness::Claude)}
{
}

AppSettings::~AppSettings() = default;

template <class T>
void AppSettings::assign(T& stored, const T& value, void (AppSettings::*changed)())
{
    const bool differs = !(stored == value);
    // Stored even when equal: an equality may ignore bookkeeping that must still be kept.
    stored = value;
    if (differs)
        emit(this->*changed)();
}

void AppSettings::setCliOptions(const QList<CLIOptionConfig>& value)
{
    assign(cliOptions_, value, &AppSettings::cliOptionsChanged);
}

void AppSettings::setCodexCliOptions(const QList<CLIOptionConfig>& value)
{
    assign(codexCliOptions_, value, &AppSettings::codexCliOptionsChanged);
}

void AppSettings::setCursorCliOptions(const QList<CLIOptionConfig>& value)
{
    assign(cursorCliOptions_, value, &AppSettings::cursorCliOptionsChanged);
}

void AppSettings::setOpencodeCliOptions(const QList<CLIOptionConfig>& value)
{
    assign(opencodeCliOptions_, value, &AppSettings::opencodeCliOptionsChanged);
}

void AppSettings::setEnvVarOptions(const QList<EnvVarConfig>& value)
{
    assign(envVarOptions_, value, &AppSettings::envVarOptionsChanged);
}

void AppSettings::setOpencodeEnvVarOptions(const QList<EnvVarConfig>& value)
{
    assign(opencodeEnvVarOptions_, value, &AppSettings::opencodeEnvVarOptionsChanged);
}

void AppSettings::setStatusLineConfig(const StatusLineConfig& value)
{
    assign(statusLineConfig_, value, &AppSettings::statusLineConfigChanged);
}

void AppSettings::setActiveTools(const QSet<QString>& value)
{
    assign(activeTools_, value, &AppSettings::activeToolsChanged);
}

void AppSettings::setDefaultBranch(const QString& value)
{
    assign(defaultBranch_, value, &AppSettings::defaultBranchChanged);
}

void AppSettings::setIsDefaultBranchEnabled(bool value)
{
    assign(isDefaultBranchEnabled_, value, &AppSettings::isDefaultBranchEnabledChanged);
}

void AppSettings::setWorktreeCleanupBehavior(WorktreeCleanupBehavior value)
{
    assign(worktreeCleanupBehavior_, value, &AppSettings::worktreeCleanupBehaviorChanged);
}

void AppSettings::setExistingWorktreeManagement(ExistingWorktreeManagement value)
{
    assign(existingWorktreeManagement_, value, &AppSettings::existingWorktreeManagementChanged);
}

void AppSettings::setWorktreeBaseRef(WorktreeBaseRef value)
{
    assign(worktreeBaseRef_, value, &AppSettings::worktreeBaseRefChanged);
}

void AppSettings::setNotificationSidebarSide(SidebarSide value)
{
    assign(notificationSidebarSide_, value, &AppSettings::notificationSidebarSideChanged);
}

void AppSettings::setAlwaysShowNotificationsSidebar(bool value)
{
    assign(alwaysShowNotificationsSidebar_, value, &AppSettings::alwaysShowNotificationsSidebarChanged);
}

void AppSettings::setIsPriorityNotificationsEnabled(bool value)
{
    assign(isPriorityNotificationsEnabled_, value, &AppSettings::isPriorityNotificationsEnabledChanged);
}

void AppSettings::setIsMacOSBannerNotificationsEnabled(bool value)
{
    assign(isMacOSBannerNotificationsEnabled_, value, &AppSettings::isMacOSBannerNotificationsEnabledChanged);
}

void AppSettings::setIsCursorNotificationHookAttentionEnabled(bool value)
{
    assign(isCursorNotificationHookAttentionEnabled_, value, &AppSettings::isCursorNotificationHookAttentionEnabledChanged);
}

void AppSettings::setIsClaudeStopNotificationEnabled(bool value)
{
    assign(isClaudeStopNotificationEnabled_, value, &AppSettings::isClaudeStopNotificationEnabledChanged);
}

void AppSettings::setIsOpencodeStopNotificationEnabled(bool value)
{
    assign(isOpencodeStopNotificationEnabled_, value, &AppSettings::isOpencodeStopNotificationEnabledChanged);
}

void AppSettings::setHideNotificationSidebarWhileFocused(bool value)
{
    assign(hideNotificationSidebarWhileFocused_, value, &AppSettings::hideNotificationSidebarWhileFocusedChanged);
}

void AppSettings::setContinueOnRestart(bool value)
{
    assign(continueOnRestart_, value, &AppSettings::continueOnRestartChanged);
}

void AppSettings::setDefaultScrollback(const ScrollbackLimit& value)
{
    assign(defaultScrollback_, value, &AppSettings::defaultScrollbackChanged);
}

void AppSettings::setExitBehavior(ExitBehavior value)
{
    assign(exitBehavior_, value, &AppSettings::exitBehaviorChanged);
}

void AppSettings::setAutoSetSessionName(bool value)
{
    assign(autoSetSessionName_, value, &AppSettings::autoSetSessionNameChanged);
}

void AppSettings::setPreferredShell(const QString& value)
{
    assign(preferredShell_, value, &AppSettings::preferredShellChanged);
}

void AppSettings::setPaneActivityIndicatorsEnabled(bool value)
{
    assign(paneActivityIndicatorsEnabled_, value, &AppSettings::paneActivityIndicatorsEnabledChanged);
}

void AppSettings::setFocusModeTabSwitchBehavior(FocusModeTabSwitchBehavior value)
{
    assign(focusModeTabSwitchBehavior_, value, &AppSettings::focusModeTabSwitchBehaviorChanged);
}

void AppSettings::setGithubPRTrackingEnabled(bool value)
{
    assign(githubPRTrackingEnabled_, value, &AppSettings::githubPRTrackingEnabledChanged);
}

void AppSettings::setIsPRMergedNotificationsEnabled(bool value)
{
    assign(isPRMergedNotificationsEnabled_, value, &AppSettings::isPRMergedNotificationsEnabledChanged);
}

void AppSettings::setIsPRClosedNotificationsEnabled(bool value)
{
    assign(isPRClosedNotificationsEnabled_, value, &AppSettings::isPRClosedNotificationsEnabledChanged);
}

void AppSettings::setPrPollingIntervalSeconds(qint64 value)
{
    assign(prPollingIntervalSeconds_, value, &AppSettings::prPollingIntervalSecondsChanged);
}

void AppSettings::setPrRequestTimeoutSeconds(qint64 value)
{
    assign(prRequestTimeoutSeconds_, value, &AppSettings::prRequestTimeoutSecondsChanged);
}

void AppSettings::setPrBackgroundRefreshEnabled(bool value)
{
    assign(prBackgroundRefreshEnabled_, value, &AppSettings::prBackgroundRefreshEnabledChanged);
}

void AppSettings::setPrBackgroundPollingIntervalSeconds(qint64 value)
{
    assign(prBackgroundPollingIntervalSeconds_, value, &AppSettings::prBackgroundPollingIntervalSecondsChanged);
}

void AppSettings::setProfiles(const QList<Profile>& value)
{
    assign(profiles_, value, &AppSettings::profilesChanged);
}

void AppSettings::setDebugModeEnabled(bool value)
{
    assign(debugModeEnabled_, value, &AppSettings::debugModeEnabledChanged);
}

void AppSettings::setHasCompletedOnboarding(bool value)
{
    assign(hasCompletedOnboarding_, value, &AppSettings::hasCompletedOnboardingChanged);
}

void AppSettings::setUpdateReminderEnabled(bool value)
{
    assign(updateReminderEnabled_, value, &AppSettings::updateReminderEnabledChanged);
}

void AppSettings::setAgentControlInjectionPolicy(AgentControlInjectionPolicy value)
{
    assign(agentControlInjectionPolicy_, value, &AppSettings::agentControlInjectionPolicyChanged);
}

void AppSettings::setAgentControlScope(AgentControlScope value)
{
    assign(agentControlScope_, value, &AppSettings::agentControlScopeChanged);
}

const QList<CLIOptionConfig>& AppSettings::cliOptionsFor(Harness harness) const
{
    static const QList<CLIOptionConfig> none;
    switch (harness) {
    case Harness::Claude:
        return cliOptions_;
    case Harness::Codex:
        return codexCliOptions_;
    case Harness::Cursor:
        return cursorCliOptions_;
    case Harness::OpenCode:
        return opencodeCliOptions_;
    case Harness::Shell:
        break;
    }
    return none;
}

void AppSettings::setCliOptionsFor(Harness harness, const QList<CLIOptionConfig>& value)
{
    switch (harness) {
    case Harness::Claude:
        setCliOptions(value);
        break;
    case Harness::Codex:
        setCodexCliOptions(value);
        break;
    case Harness::Cursor:
        setCursorCliOptions(value);
        break;
    case Harness::OpenCode:
        setOpencodeCliOptions(value);
        break;
    case Harness::Shell:
        break;
    }
}

const QList<EnvVarConfig>& AppSettings::envVarOptionsFor(Harness harness) const
{
    static const QList<EnvVarConfig> none;
    switch (harness) {
    case Harness::Claude:
        return envVarOptions_;
    case Harness::OpenCode:
        return opencodeEnvVarOptions_;
    case Harness::Codex:
    case Harness::Cursor:
    case Harness::Shell:
        break;
    }
    return none;
}

void AppSettings::setEnvVarOptionsFor(Harness harness, const QList<EnvVarConfig>& value)
{
    switch (harness) {
    case Harness::Claude:
        setEnvVarOptions(value);
        break;
    case Harness::OpenCode:
        setOpencodeEnvVarOptions(value);
        break;
    case Harness::Codex:
    case Harness::Cursor:
    case Harness::Shell:
        break;
    }
}

void AppSettings::setActive(Harness harness, bool on)
{
    const QString raw = harnessRawValue(harness);
    if (on)
        activeTools_.insert(raw);
    else
        activeTools_.remove(raw);
    emit activeToolsChanged();
}

QList<Harness> AppSettings::activeHarnesses() const
{
    QList<Harness> result;
    for (Harness harness : allHarnesses()) {
        if (harness != Harness::Shell && activeTools_.contains(harnessRawValue(harness)))
            result.append(harness);
    }
    return result;
}

void AppSettings::modifyProfiles(const std::function<void(QList<Profile>&)>& edit)
{
    if (edit)
        edit(profiles_);
    emit profilesChanged();
}

} // namespace zenquil
