/*
 * Holds the application's settings in memory and announces changes through a signal for each
 * setting. The plain setters go through assign and the per-tool lists through assignToolList; both
 * store the value first and emit only if it differed, so a slot reads the new value and setting an
 * equal one stays silent. setActive and modifyProfiles edit the stored value in place instead and
 * emit on each call. Values are kept as given, without range checks.
 */
#include "Models/AppSettings.h"

#include "Models/HarnessFacts.h"

#include <QDir>
#include <QFileInfo>

namespace zenquil {

// Starts with Claude as the one active tool. The loop gives a tool an entry in a hash only when
// its facts say it has options or environment variables. These entries decide which tools can hold
// a list later, because assignToolList fills existing entries and adds none.
AppSettings::AppSettings(QObject* parent)
    : QObject(parent)
    , activeTools_{harnessRawValue(Harness::Claude)}
{
    for (const HarnessFacts& facts : HarnessFacts::all()) {
        if (facts.hasOptions())
            cliOptions_.insert(facts.harness, CLIOptionConfig::catalog(facts.harness));
        if (facts.hasEnvVars())
            envVarOptions_.insert(facts.harness, EnvVarConfig::catalog(facts.harness));
    }
}

AppSettings::~AppSettings() = default;

// The shared body of the plain setters. The signal comes in as a member pointer, so a new setting
// needs only its field, its signal and a one-line setter.
template <class T>
void AppSettings::assign(T& stored, const T& value, void (AppSettings::*changed)())
{
    // Compared before the store, since the old value is gone afterwards. It needs only operator==
    // from T.
    const bool differs = !(stored == value);
    // Stored even when equal: an equality may ignore bookkeeping that must still be kept.
    stored = value;
    // Emitted last, so that a slot calling the getter sees the new value. With 60 stored, setting
    // 60 again emits nothing, while setting 90 emits once.
    if (differs)
        emit(this->*changed)();
}

void AppSettings::setStatusLineConfig(const StatusLineConfig& value)
{
    assign(statusLineConfig_, value, &AppSettings::statusLineConfigChanged);
}

// The set holds raw names and is kept as given, even with names that match no tool;
// activeHarnesses passes over those.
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

// The number is taken as it comes, zero and negative included, so a lower bound has to be applied
// by the caller or by the reader.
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

// Replaces the whole list and stays silent when it equals the stored one; modifyProfiles is the
// way to edit profiles in place.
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

// Gives a reference into the hash, or to a shared empty list when the tool has no entry. A caller
// that needs the list beyond the next change to these settings should copy it.
template <class T>
const QList<T>& AppSettings::toolListOf(const QHash<Harness, QList<T>>& lists, Harness harness)
{
    // Static because a reference to a local list would dangle after the return; each T has its
    // own.
    static const QList<T> none;
    // constFind neither inserts a missing key nor detaches the hash, so reading leaves the set of
    // tools with lists unchanged.
    const auto it = lists.constFind(harness);
    return it == lists.constEnd() ? none : it.value();
}

// Does for one tool's entry what assign does for a field. The signal carries the harness, so
// listeners can tell whose list changed.
template <class T>
void AppSettings::assignToolList(QHash<Harness, QList<T>>& lists, Harness harness, const QList<T>& value,
                                 void (AppSettings::*changed)(Harness))
{
    // A tool without such a list keeps having none.
    const auto it = lists.find(harness);
    // Returns without storing or emitting, so the getter goes on giving the empty list for this
    // tool.
    if (it == lists.end())
        return;
    const bool differs = !(it.value() == value);
    // Writes through the iterator, which changes this entry alone and leaves the other tools'
    // lists as they were.
    it.value() = value;
    if (differs)
        emit(this->*changed)(harness);
}

const QList<CLIOptionConfig>& AppSettings::cliOptions(Harness harness) const
{
    return toolListOf(cliOptions_, harness);
}

void AppSettings::setCliOptions(Harness harness, const QList<CLIOptionConfig>& value)
{
    assignToolList(cliOptions_, harness, value, &AppSettings::cliOptionsChanged);
}

const QList<EnvVarConfig>& AppSettings::envVarOptions(Harness harness) const
{
    return toolListOf(envVarOptions_, harness);
}

void AppSettings::setEnvVarOptions(Harness harness, const QList<EnvVarConfig>& value)
{
    assignToolList(envVarOptions_, harness, value, &AppSettings::envVarOptionsChanged);
}

// Switches one tool by its raw name and leaves the others alone. Unlike setActiveTools it does not
// compare: switching on a tool that is already active still emits.
void AppSettings::setActive(Harness harness, bool on)
{
    const QString raw = harnessRawValue(harness);
    if (on)
        activeTools_.insert(raw);
    else
        activeTools_.remove(raw);
    emit activeToolsChanged();
}

// Walks allHarnesses rather than the set, because a QSet has no dependable order; the result
// follows the order of that list. Shell is left out even when its raw name is in the set, so a set
// naming Shell and Claude gives just Claude.
QList<Harness> AppSettings::activeHarnesses() const
{
    QList<Harness> result;
    for (Harness harness : allHarnesses()) {
        if (harness != Harness::Shell && activeTools_.contains(harnessRawValue(harness)))
            result.append(harness);
    }
    return result;
}

// Hands the stored list itself to the callback, so several edits made in one call end in a single
// signal. Nothing is compared, so the signal also follows a callback that changed nothing.
void AppSettings::modifyProfiles(const std::function<void(QList<Profile>&)>& edit)
{
    // Calling an empty std::function would throw, so an empty one is skipped; the signal is still
    // sent.
    if (edit)
        edit(profiles_);
    emit profilesChanged();
}

} // namespace zenquil
