/*
 * Holds the workspace's tabs, the IDs of the active tab and pane, and the notification rows, and
 * announces their changes by signal. The active items are stored as IDs and looked up when asked
 * for, so an ID whose tab or pane is gone gives null. Navigation first switches the tab and then
 * selects the pane, which also clears that pane's notifications. Rows, pull request flags on
 * panes, desktop banners and the saved session are separate records, and the methods here update
 * them together. The last part runs a saved status-line field in the panes that show it.
 */
#include "Workspace/AppState.h"

#include "Models/AppSettings.h"
#include "Models/AssignIfChanged.h"
#include "Models/CustomFieldRunOutcome.h"
#include "Models/OffsetMove.h"
#include "Support/BoolText.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings/NotificationConfig.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace zenquil {

namespace {

// A path with "." and ".." resolved; links are left alone.
QString standardizedPath(const QString& path)
{
    // The clean-up works on the text alone, after a relative path is completed from the process's
    // current directory. "/r/a/../b/" and "/r/b" both give "/r/b" and so compare equal.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The reason given to setFocusedPane() when focus mode ends because the user is taken to a
// particular pane.
const QString kNotificationNavigation = QStringLiteral("notification_navigation");

} // namespace

AppState::AppState(QObject* parent)
    : QObject(parent)
{
}

AppState::~AppState() = default;

void AppState::setTabs(const QList<std::shared_ptr<Tab>>& value)
{
    // The active IDs and the notifications are not adjusted to the new list; the caller sets them.
    // The list must hold no null entry, since lookups such as tab() dereference each one
    // unchecked.
    tabs_ = value;
    emit tabsChanged();
}

void AppState::appendTab(std::shared_ptr<Tab> tab)
{
    if (!tab)
        return;
    tabs_.append(std::move(tab));
    emit tabsChanged();
}

void AppState::moveTabs(const QList<qsizetype>& from, qsizetype to)
{
    // The active tab is known by ID, not by index, so moving tabs leaves the selection as it was.
    if (moveOffsets(tabs_, from, to))
        emit tabsChanged();
}

std::shared_ptr<Tab> AppState::tab(const QUuid& id) const
{
    for (const std::shared_ptr<Tab>& candidate : tabs_) {
        if (candidate->id() == id)
            return candidate;
    }
    return nullptr;
}

std::shared_ptr<Tab> AppState::tabAt(qsizetype index) const
{
    // An index outside the list gives null, so callers can pass a position without checking it
    // against the tab count.
    if (index < 0 || index >= tabs_.size())
        return nullptr;
    return tabs_[index];
}

std::optional<qsizetype> AppState::indexOfTab(const QUuid& id) const
{
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->id() == id)
            return i;
    }
    return std::nullopt;
}

void AppState::setActiveTabID(const std::optional<QUuid>& value)
{
    // Only the ID changes here, and it is not checked against the tabs: an unknown one makes
    // activeTab() return null. The pane ID still belongs to the former tab until it is set too,
    // which switchToTab() and closeTab() do straight afterwards.
    if (assignIfChanged(activeTabID_, value))
        emit activeTabIDChanged();
}

void AppState::setActivePaneID(const std::optional<QUuid>& value)
{
    if (assignIfChanged(activePaneID_, value))
        emit activePaneIDChanged();
}

void AppState::setNotifications(const QList<PaneNotification>& value)
{
    // Replaces the rows as given: no banner is posted or withdrawn, no pane flag changes and
    // nothing is saved.
    notifications_ = value;
    emit notificationsChanged();
}

std::shared_ptr<Tab> AppState::activeTab() const
{
    if (!activeTabID_)
        return nullptr;
    return tab(*activeTabID_);
}

std::shared_ptr<Pane> AppState::activePane() const
{
    // The pane is looked for in the active tab only, so an ID left over from another tab gives
    // null even while that pane exists. findPane() searches all tabs.
    const std::shared_ptr<Tab> current = activeTab();
    if (!current || !activePaneID_)
        return nullptr;
    return current->pane(*activePaneID_);
}

void AppState::setActivePane(const std::optional<QUuid>& id)
{
    selectPaneOfActiveTab(id);
}

void AppState::selectPaneOfActiveTab(const std::optional<QUuid>& id)
{
    // The tab remembers the choice so that switchToTab() can return to it later. A null ID wipes
    // that memory and leaves the notifications alone.
    if (const std::shared_ptr<Tab> current = activeTab())
        current->setLastActivePaneID(id);
    setActivePaneID(id);
    if (id) {
        // This saves the session even when the pane had no row, so selecting a pane by ID always
        // ends in a save.
        clearNotification(*id);
        WorkspaceServices::notifications()->removeDeliveredNotifications(*id);
    }
}

void AppState::switchToTab(const QUuid& id, FocusModeTabSwitchBehavior behavior)
{
    // The tab being left must be dealt with before setActiveTabID(), because activeTab() follows
    // that ID, and while activePaneID_ still names its pane.
    if (const std::shared_ptr<Tab> leaving = activeTab()) {
        if (behavior == FocusModeTabSwitchBehavior::ShowAllPanes)
            leaving->setFocusedPane(std::nullopt, QStringLiteral("tab_switched"));
        // RememberFocus leaves the tab's focused pane set, so coming back shows the same pane
        // focused again.
        leaving->setLastActivePaneID(activePaneID_);
    }

    setActiveTabID(id);

    std::optional<QUuid> shown;
    if (const std::shared_ptr<Tab> entered = activeTab()) {
        // The focused pane comes first, then the last active one, then the first in the tab. An ID
        // that finds no pane falls through to the next choice: with the focused pane closed and B
        // last active, B is shown.
        std::shared_ptr<Pane> pane;
        if (entered->focusedPaneID())
            pane = entered->pane(*entered->focusedPaneID());
        if (!pane && entered->lastActivePaneID())
            pane = entered->pane(*entered->lastActivePaneID());
        if (!pane && !entered->panes().isEmpty())
            pane = entered->panes().first();
        if (pane)
            shown = pane->id();
    }
    // An unknown tab or one without panes clears the active pane. The ID is set directly rather
    // than through selectPaneOfActiveTab(), so merely switching tabs does not clear the
    // notifications of the pane that comes up.
    setActivePaneID(shown);
}

void AppState::focusPane(const QUuid& tabID, const QUuid& paneID)
{
    // Done before the target is looked up, so the current tab leaves focus mode even when the
    // target tab or pane no longer exists.
    if (const std::shared_ptr<Tab> current = activeTab())
        current->setFocusedPane(std::nullopt, kNotificationNavigation);

    const std::shared_ptr<Tab> target = tab(tabID);
    if (!target)
        return;
    const std::shared_ptr<Pane> pane = target->pane(paneID);
    if (!pane)
        return;

    // A pane still focused in the target tab would be switchToTab()'s first choice and could hide
    // the pane the caller wants to show.
    target->setFocusedPane(std::nullopt, kNotificationNavigation);
    TracingService::shared().record(QStringLiteral("pane.activated"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(pane->id())},
                                        {QStringLiteral("pane.name"), pane->name()},
                                        {QStringLiteral("tab.id"), Uuid::format(target->id())},
                                        {QStringLiteral("tab.name"), target->name()},
                                    });
    // Focus mode has already been ended in both tabs with the navigation reason, so RememberFocus
    // has nothing to keep and avoids a second change with the tab-switch reason.
    switchToTab(tabID, FocusModeTabSwitchBehavior::RememberFocus);
    // Must follow the switch, since it acts on whichever tab is active. It overrides the pane
    // switchToTab() picked and clears the notifications of the chosen one.
    selectPaneOfActiveTab(paneID);
}

bool AppState::isCheckoutInUse(const QString& directory, const QString& checkout,
                               const std::optional<QUuid>& excludingPaneID) const
{
    const QString wanted = standardizedPath(checkout);
    for (const std::shared_ptr<Tab>& candidateTab : tabs_) {
        // The tab folder is compared as given: "/r/" is not "/r".
        if (candidateTab->directory() != directory)
            continue;
        // Panes without a worktree never match. The excluded pane is skipped so that a caller can
        // ask whether anyone else uses a checkout that this pane holds itself.
        for (const std::shared_ptr<Pane>& pane : candidateTab->panes()) {
            if (excludingPaneID && pane->id() == *excludingPaneID)
                continue;
            const std::optional<QString> paneCheckout = pane->worktreePath();
            if (paneCheckout && standardizedPath(*paneCheckout) == wanted)
                return true;
        }
    }
    return false;
}

void AppState::configureCursorAttentionWatchers(bool enabled)
{
    qsizetype cursorPaneCount = 0;
    // A copy: a provider may call back into the workspace while it switches.
    const QList<std::shared_ptr<Tab>> snapshot = tabs_;
    for (const std::shared_ptr<Tab>& tab : snapshot) {
        const QList<std::shared_ptr<Pane>> panes = tab->panes();
        for (const std::shared_ptr<Pane>& pane : panes) {
            if (pane->harness() != Harness::Cursor)
                continue;
            // Counted before the monitor is looked up, so the span's number includes Cursor panes
            // that have no monitor and were not switched.
            ++cursorPaneCount;
            if (PaneStatusMonitor* monitor = pane->statusLineMonitor())
                monitor->configureAttentionWatcher(enabled);
        }
    }
    TracingService::shared().record(QStringLiteral("statusline.cursor.attention_setting.applied"),
                                    {
                                        {QStringLiteral("enabled"), BoolText::of(enabled)},
                                        {QStringLiteral("cursor_pane_count"), QString::number(cursorPaneCount)},
                                    });
}

void AppState::clearNotification(const QUuid& paneID)
{
    const std::shared_ptr<SystemNotificationCoordinator> banners = WorkspaceServices::notifications();
    // The banner side is reset and the session saved whether or not the pane has a row in the
    // list; only the span and the signal depend on a row.
    banners->forgetOutstandingAttention(paneID);

    const auto ofPane = [&paneID](const PaneNotification& entry) { return entry.paneID == paneID; };
    const auto first = std::find_if(notifications_.cbegin(), notifications_.cend(), ofPane);
    if (first != notifications_.cend()) {
        // The names are read before removeIf(), which invalidates the iterator. One span is
        // recorded, with the first row's names, even if several rows go.
        TracingService::shared().record(QStringLiteral("pane.notification.cleared"),
                                        {
                                            {QStringLiteral("pane.name"), first->paneName},
                                            {QStringLiteral("tab.name"), first->tabName},
                                            {QStringLiteral("reason"), QStringLiteral("cleared")},
                                        });
        notifications_.removeIf(ofPane);
        emit notificationsChanged();
    }

    banners->removeDeliveredNotifications(paneID);
    WorkspaceServices::sessionSaver()->save(*this);
}

void AppState::closeTab(const std::shared_ptr<Tab>& closing)
{
    if (!closing)
        return;
    // The argument is a reference and may be the very element of tabs_ that is removed below. This
    // copy keeps the tab alive and its ID readable until the method ends.
    const std::shared_ptr<Tab> keep = closing;
    QSet<QUuid> paneIDs;
    for (const std::shared_ptr<Pane>& pane : closing->panes())
        paneIDs.insert(pane->id());

    const std::shared_ptr<PaneRelaunchSupport> support = PaneRelaunchSupport::shared();
    // A copy of the list, so the loop does not depend on the tab's own list staying unchanged
    // while the panes are torn down.
    const QList<std::shared_ptr<Pane>> panes = closing->panes();
    for (const std::shared_ptr<Pane>& pane : panes) {
        // Access is revoked before the session is ended, so the pane's program cannot use its
        // credential while it shuts down.
        WorkspaceServices::credentials()->revoke(pane->id(), pane->name(), closing->id(), closing->name());
        // The session is reached through the controller, so it has to be terminated before the
        // controller is taken off the pane below. A pane that has no controller or no session
        // skips this step but still goes through the rest.
        if (const std::shared_ptr<TerminalController>& controller = pane->terminalController()) {
            if (TerminalSession* session = controller->session())
                session->terminate();
        }
        support->tearDownToolState(*pane);
        pane->installTerminalController(nullptr);
        pane->removeStatusLineMonitor();
        WorkspaceServices::notifications()->forgetPane(pane->id());
    }

    // Matched by pane: an entry naming this tab but a pane elsewhere stays.
    notifications_.removeIf([&paneIDs](const PaneNotification& e) { return paneIDs.contains(e.paneID); });
    emit notificationsChanged();
    tabs_.removeIf([&keep](const std::shared_ptr<Tab>& t) { return t->id() == keep->id(); });
    emit tabsChanged();

    // Closing a tab in the background leaves the selection alone. Otherwise the last remaining tab
    // takes over: with A, B and C open, closing the active A shows C.
    if (activeTabID_ == keep->id()) {
        const std::shared_ptr<Tab> next = tabs_.isEmpty() ? nullptr : tabs_.last();
        setActiveTabID(next ? std::optional<QUuid>(next->id()) : std::nullopt);
        // The new tab opens on its first pane, not on its focused or last active one as in
        // switchToTab(). When no tab is left, both IDs become null.
        setActivePaneID(next && !next->panes().isEmpty() ? std::optional<QUuid>(next->panes().first()->id())
                                                        : std::nullopt);
    }
    WorkspaceServices::sessionSaver()->save(*this);
}

std::shared_ptr<Pane> AppState::findPane(const QUuid& paneID) const
{
    for (const std::shared_ptr<Tab>& candidate : tabs_) {
        if (std::shared_ptr<Pane> pane = candidate->pane(paneID))
            return pane;
    }
    return nullptr;
}

void AppState::addNotification(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                               const QString& tabName, bool isPriority, const PaneAttentionEvent& event)
{
    const bool hasPullRequestEntry = std::any_of(notifications_.cbegin(), notifications_.cend(),
                                                 [&paneID](const PaneNotification& entry) {
                                                     return entry.paneID == paneID && isPullRequestNotificationKind(entry.kind);
                                                 });
    // A pull request row outranks attention: while the pane has one, the event leaves no row,
    // span, banner or save. addPullRequestNotification() keeps the same order by replacing
    // attention rows.
    if (hasPullRequestEntry)
        return;

    const PaneNotification entry = PaneNotification::attention(paneID, paneName, tabID, tabName, isPriority, event);
    const auto existing = std::find_if(notifications_.begin(), notifications_.end(),
                                       [&paneID](const PaneNotification& e) { return e.paneID == paneID; });
    // The banner keeps a specific message over a generic stop; so does the row, or the two
    // would tell the user different things.
    const bool keepsExisting = existing != notifications_.end() && PaneAttentionEvent::isGeneric(event.source())
        && isSpecificAttentionNotificationKind(existing->kind);
    if (!keepsExisting) {
        // Replacing the pane's row in place keeps its position in the list, and a pane that rings
        // repeatedly does not pile up rows.
        if (existing != notifications_.end())
            *existing = entry;
        else
            notifications_.append(entry);
        emit notificationsChanged();
    }

    // The span and the banner request follow even when the existing row was kept; only the signal
    // and the save are left out then.
    TracingService::shared().record(QStringLiteral("pane.notification.added"),
                                    {
                                        {QStringLiteral("pane.name"), paneName},
                                        {QStringLiteral("tab.name"), tabName},
                                        {QStringLiteral("notification.kind"), notificationKindRawValue(entry.kind)},
                                        {QStringLiteral("notification.source"), PaneAttentionEvent::rawValue(event.source())},
                                        {QStringLiteral("notification.reason"), event.reason()},
                                    });
    WorkspaceServices::notifications()->postPaneAttentionIfNeeded(paneID, paneName, tabID, tabName, event.reason(),
                                                                  event.source());
    // A flood of bells would otherwise write the file once per signalled bell.
    if (!keepsExisting)
        WorkspaceServices::sessionSaver()->saveSoon(*this);
}

void AppState::addPRMergedNotification(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                       const QString& tabName, qint64 prNumber, const QString& prTitle)
{
    addPullRequestNotification(NotificationKind::PRMerged, paneID, paneName, tabID, tabName, prNumber, prTitle);
}

void AppState::addPRClosedNotification(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                       const QString& tabName, qint64 prNumber, const QString& prTitle)
{
    addPullRequestNotification(NotificationKind::PRClosed, paneID, paneName, tabID, tabName, prNumber, prTitle);
}

void AppState::addPullRequestNotification(NotificationKind kind, const QUuid& paneID, const QString& paneName,
                                          const QUuid& tabID, const QString& tabName, qint64 prNumber,
                                          const QString& prTitle)
{
    // Every kind other than PRMerged is handled as a closed pull request from here on, so callers
    // pass only those two kinds.
    const bool merged = kind == NotificationKind::PRMerged;
    // Read on every call: the settings page writes the file without telling the workspace.
    if (const std::optional<NotificationConfig> config = WorkspaceServices::notificationSettings()->read()) {
        // Switching the kind off stops everything, the pane's flag included. When the settings
        // cannot be read, the notification goes through.
        if (!(merged ? config->isPRMergedNotificationsEnabled : config->isPRClosedNotificationsEnabled))
            return;
    }
    const bool alreadyThere = std::any_of(notifications_.cbegin(), notifications_.cend(),
                                          [&](const PaneNotification& e) { return e.paneID == paneID && e.kind == kind; });
    // A repeated report of the same kind ends here, before the flag, the banner and the save. The
    // number is not compared, so a row for one merged pull request also holds back that of another
    // in the same pane.
    if (alreadyThere)
        return;

    // The new row takes the place of all the pane's others: a merge removes an attention row as
    // well as an earlier PRClosed row.
    notifications_.removeIf([&paneID](const PaneNotification& e) { return e.paneID == paneID; });
    PaneNotification entry;
    entry.id = Uuid::create();
    entry.paneID = paneID;
    entry.paneName = paneName;
    entry.tabID = tabID;
    entry.tabName = tabName;
    entry.isPriority = false;
    entry.timestamp = Date::now();
    entry.kind = kind;
    entry.prNumber = prNumber;
    entry.prTitle = prTitle;
    notifications_.append(entry);
    emit notificationsChanged();

    // The pane may have been closed in the meantime; the row, the banner and the save do not
    // depend on it.
    if (const std::shared_ptr<Pane> pane = findPane(paneID)) {
        if (merged)
            pane->setIsMerged(true);
        else
            pane->setIsClosed(true);
    }
    const std::shared_ptr<SystemNotificationCoordinator> banners = WorkspaceServices::notifications();
    if (merged)
        banners->postPRMergedBannerIfNeeded(paneID, paneName, tabID, tabName, prNumber, prTitle);
    else
        banners->postPRClosedBannerIfNeeded(paneID, paneName, tabID, tabName, prNumber, prTitle);
    WorkspaceServices::sessionSaver()->save(*this);
}

void AppState::clearNotification(const QUuid& paneID, NotificationKind kind)
{
    const auto matches = [&](const PaneNotification& e) { return e.paneID == paneID && e.kind == kind; };
    // Unlike the overload without a kind, this one does nothing at all when no row matches: no
    // banner is withdrawn and nothing is saved.
    if (std::none_of(notifications_.cbegin(), notifications_.cend(), matches))
        return;
    TracingService::shared().record(QStringLiteral("pane.notification.cleared"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(paneID)},
                                        {QStringLiteral("notification.kind"), notificationKindRawValue(kind)},
                                        {QStringLiteral("reason"), QStringLiteral("kind_specific")},
                                    });
    notifications_.removeIf(matches);
    emit notificationsChanged();
    // Banners are withdrawn by pane, not by kind, so those for the pane's other notifications go
    // as well.
    WorkspaceServices::notifications()->removeDeliveredNotifications(paneID);
    WorkspaceServices::sessionSaver()->save(*this);
}

void AppState::clearPRMergedNotification(const QUuid& paneID)
{
    clearPullRequestNotification(NotificationKind::PRMerged, paneID);
}

void AppState::clearPRClosedNotification(const QUuid& paneID)
{
    clearPullRequestNotification(NotificationKind::PRClosed, paneID);
}

void AppState::clearPullRequestNotification(NotificationKind kind, const QUuid& paneID)
{
    const bool merged = kind == NotificationKind::PRMerged;
    const std::shared_ptr<Pane> pane = findPane(paneID);
    const auto matches = [&](const PaneNotification& e) { return e.paneID == paneID && e.kind == kind; };
    const bool hasEntry = std::any_of(notifications_.cbegin(), notifications_.cend(), matches);
    const bool flagged = pane && (merged ? pane->isMerged() : pane->isClosed());
    // Row and flag can exist without each other: selecting the pane removes its row through
    // clearNotification() but leaves the flag set. Either one is reason enough to go on.
    if (!hasEntry && !flagged)
        return;

    if (hasEntry) {
        notifications_.removeIf(matches);
        emit notificationsChanged();
    }
    // The flag is reset even when only the row was found. A pane that no longer exists just loses
    // its row.
    if (pane) {
        if (merged)
            pane->setIsMerged(false);
        else
            pane->setIsClosed(false);
    }
    TracingService::shared().record(merged ? QStringLiteral("pane.pr_merged.cleared") : QStringLiteral("pane.pr_closed.cleared"),
                                    {{QStringLiteral("pane.id"), Uuid::format(paneID)}});
    WorkspaceServices::sessionSaver()->save(*this);
}

std::optional<PaneNotification> AppState::acknowledgeNotification(const QUuid& id)
{
    const auto found = std::find_if(notifications_.cbegin(), notifications_.cend(),
                                    [&id](const PaneNotification& e) { return e.id == id; });
    if (found == notifications_.cend())
        return std::nullopt;
    // A copy, because selecting the pane below removes this row from the list, while its fields
    // are still needed for the event and the return value.
    const PaneNotification entry = *found;
    const std::shared_ptr<Tab> target = tab(entry.tabID);
    // Checked before anything changes: if the tab is gone or the pane is no longer in it, the view
    // stays as it is and the row stays in the list.
    if (!target || !target->pane(entry.paneID))
        return std::nullopt;

    TracingService::shared().record(QStringLiteral("pane.notification.cleared"),
                                    {
                                        {QStringLiteral("pane.name"), entry.paneName},
                                        {QStringLiteral("tab.name"), entry.tabName},
                                        {QStringLiteral("reason"), QStringLiteral("navigated")},
                                    });
    if (const std::shared_ptr<Tab> current = activeTab())
        current->setFocusedPane(std::nullopt, kNotificationNavigation);
    target->setFocusedPane(std::nullopt, kNotificationNavigation);
    switchToTab(entry.tabID, FocusModeTabSwitchBehavior::RememberFocus);
    // This is what removes the acknowledged row, along with any other row for the pane, and it
    // also withdraws the banners and saves the session.
    selectPaneOfActiveTab(entry.paneID);

    // Sent after the navigation, so a receiver finds the pane already active. Attention rows only
    // navigate.
    if (isPullRequestNotificationKind(entry.kind)) {
        emit AppEvents::shared().prResolutionActionRequested({
            {QString::fromLatin1(AppEvents::kPaneIDKey), Uuid::format(entry.paneID)},
            {QString::fromLatin1(AppEvents::kTabIDKey), Uuid::format(entry.tabID)},
            {QString::fromLatin1(AppEvents::kKindKey), notificationKindRawValue(entry.kind)},
        });
    }
    return entry;
}

namespace {

const Profile* firstProfile(const AppSettings& settings, const std::optional<QUuid>& id)
{
    // Null stands both for a pane without a profile and for an ID that no profile carries any
    // more; callers treat the two alike.
    if (!id)
        return nullptr;
    for (const Profile& profile : settings.profiles()) {
        if (profile.id == *id)
            return &profile;
    }
    return nullptr;
}

// Runs the field in one monitor. Monitors without a manual run get their layout's fields
// again, which schedules them anew and so runs them at once.
CustomFieldRunOutcome runNow(PaneStatusMonitor& monitor, const CustomStatusLineField& field,
                             const StatusLineConfig& config)
{
    // A monitor with a manual run decides for itself and may report Coalesced; the fallback below
    // can only answer Unsupported or Started.
    if (auto* runner = dynamic_cast<CustomFieldManualRunner*>(&monitor))
        return runner->runCustomFieldNow(field);
    if (!field.supportedHarnesses.contains(monitor.harness()))
        return CustomFieldRunOutcome::Unsupported;
    // The complete list is passed, not just the wanted field, so the layout's other fields stay
    // and are scheduled anew too. Started here means that the fields were handed over.
    monitor.setCustomFields(config.customFields);
    return CustomFieldRunOutcome::Started;
}

QString panes(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" pane") : QStringLiteral(" panes"));
}

} // namespace

QString AppState::runSavedStatusLineFieldNow(const QString& fieldID, const std::optional<QUuid>& profileID,
                                             const AppSettings& appSettings)
{
    int started = 0;
    int coalesced = 0;
    for (const std::shared_ptr<Tab>& tab : tabs_) {
        for (const std::shared_ptr<Pane>& pane : tab->panes()) {
            PaneStatusMonitor* monitor = pane->statusLineMonitor();
            if (!monitor)
                continue;
            // The pane's own profile, looked up in both scopes: it decides whether the global
            // layout applies and supplies the name passed to the monitor.
            const Profile* paneProfile = firstProfile(appSettings, pane->profileID());
            const StatusLineConfig* config = nullptr;
            if (!profileID) {
                // A pane launched from a profile with its own layout does not show the global one.
                if (paneProfile && paneProfile->statusLineConfig)
                    continue;
                config = &appSettings.statusLineConfig();
            } else {
                // With a profile given, only panes launched from it count, and only if it has a
                // layout of its own. Panes of a profile without one are reached by the global run
                // instead.
                if (pane->profileID() != profileID)
                    continue;
                const Profile* profile = firstProfile(appSettings, profileID);
                if (!profile || !profile->statusLineConfig)
                    continue;
                config = &*profile->statusLineConfig;
            }
            const std::optional<CustomStatusLineField> field = config->customField(fieldID);
            // The layout may lack the field, or the field may not support this pane's harness.
            // Such panes are passed over without being counted.
            if (!field || !field->supportedHarnesses.contains(monitor->harness()))
                continue;
            // Set before the run so that the field starts with the current name; a pane without a
            // known profile gets none.
            monitor->setProfileName(paneProfile ? std::optional<QString>(paneProfile->name) : std::nullopt);
            switch (runNow(*monitor, *field, *config)) {
            case CustomFieldRunOutcome::Started: ++started; break;
            case CustomFieldRunOutcome::Coalesced: ++coalesced; break;
            case CustomFieldRunOutcome::Unsupported: break;
            }
        }
    }

    // Panes that answered Unsupported are in neither count. With 2 started and 1 coalesced there
    // are 3 targets and the result stays "started"; "coalesced" is used only when every target was
    // already running.
    const int targets = started + coalesced;
    QString result = QStringLiteral("started");
    if (targets == 0)
        result = QStringLiteral("no_matching_panes");
    else if (targets == coalesced)
        result = QStringLiteral("coalesced");
    SpanAttributes attributes{
        {QStringLiteral("field_id"), fieldID},
        {QStringLiteral("scope"), profileID ? QStringLiteral("profile") : QStringLiteral("global")},
        {QStringLiteral("target_count"), QString::number(targets)},
        {QStringLiteral("started_count"), QString::number(started)},
        {QStringLiteral("coalesced_count"), QString::number(coalesced)},
        {QStringLiteral("result"), result},
    };
    if (profileID)
        attributes.insert(QStringLiteral("profile_id"), Uuid::format(*profileID));
    TracingService::shared().record(QStringLiteral("statusline.custom_field.run_now"), attributes);

    // The sentence follows the same counts as the span. 2 started and 1 coalesced read "Started 2
    // panes; already running in 1 pane.", and a part whose count is zero is left out.
    if (targets == 0)
        return QStringLiteral("No matching saved panes.");
    if (coalesced == 0)
        return QStringLiteral("Started ") + panes(started) + QLatin1Char('.');
    if (started == 0)
        return QStringLiteral("Already running in ") + panes(coalesced) + QLatin1Char('.');
    return QStringLiteral("Started ") + panes(started) + QStringLiteral("; already running in ") + panes(coalesced)
           + QLatin1Char('.');
}

} // namespace zenquil
