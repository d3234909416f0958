#pragma once

#include "Models/FocusModeTabSwitchBehavior.h"
#include "Models/PaneNotification.h"
#include "Workspace/Tab.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

// The workspace: the open tabs in tab-bar order, the selected tab and pane, and the
// notification list. The application has exactly one; it owns the tabs. Selecting may name a
// tab or pane that no longer exists: activeTab() and activePane() are then null.
//
// activeTabID and activePaneID emit only on a real change; every assignment or change of tabs
// and notifications emits. GUI thread only; callers elsewhere move there first.
class AppState : public QObject {
    Q_OBJECT

public:
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    const QList<std::shared_ptr<Tab>>& tabs() const { return tabs_; }
    void setTabs(const QList<std::shared_ptr<Tab>>& value);
    void appendTab(std::shared_ptr<Tab> tab);
    // Moves the tabs at the offsets in `from` before the tab that stood at `to` (the tab count
    // moves them to the end). Invalid offsets do nothing.
    void moveTabs(const QList<qsizetype>& from, qsizetype to);
    // The first tab with this id, or null.
    std::shared_ptr<Tab> tab(const QUuid& id) const;
    // The tab at a position, or null when the position is out of range.
    std::shared_ptr<Tab> tabAt(qsizetype index) const;
    // The position of the first tab with this id.
    std::optional<qsizetype> indexOfTab(const QUuid& id) const;

    const std::optional<QUuid>& activeTabID() const { return activeTabID_; }
    void setActiveTabID(const std::optional<QUuid>& value);
    const std::optional<QUuid>& activePaneID() const { return activePaneID_; }
    void setActivePaneID(const std::optional<QUuid>& value);

    // Arrival order.
    const QList<PaneNotification>& notifications() const { return notifications_; }
    void setNotifications(const QList<PaneNotification>& value);

    // The first tab whose id is activeTabID.
    std::shared_ptr<Tab> activeTab() const;
    // The first pane of the active tab whose id is activePaneID; a pane of another tab is none.
    std::shared_ptr<Pane> activePane() const;

    // Selects a pane of the active tab (remembered by that tab), clearing its notifications
    // and delivered banners. No id clears the tab's remembered pane and nothing else.
    void setActivePane(const std::optional<QUuid>& id);
    // Selects a tab, storing the current pane in the tab being left, and shows the new tab's
    // focused pane, else its remembered pane, else its first. With showAllPanes the tab being
    // left returns to its grid. An unknown id still becomes activeTabID.
    void switchToTab(const QUuid& id, FocusModeTabSwitchBehavior behavior);
    // Brings a pane of any tab to the front out of focus mode ("pane.activated"), as after a
    // click on its notification. Unknown ids only take the active tab out of focus mode.
    void focusPane(const QUuid& tabID, const QUuid& paneID);

    // Whether a pane other than the excluded one runs in `checkout` within the tabs whose folder
    // is exactly `directory`. Checkouts are compared standardised ("." and ".." resolved).
    bool isCheckoutInUse(const QString& directory, const QString& checkout,
                         const std::optional<QUuid>& excludingPaneID) const;

    // Switches the attention watcher of every Cursor pane's provider on or off and records
    // "statusline.cursor.attention_setting.applied".
    void configureCursorAttentionWatchers(bool enabled);

    // Removes every notification of a pane, forgets its outstanding attention and delivered
    // banners, and writes the session file (also when the pane had none).
    void clearNotification(const QUuid& paneID);

    // Records an attention event: replaces the pane's entry in place or appends one, asks for
    // a banner and writes the session file soon (saveSoon). Dropped while the pane has a
    // pull-request entry.
    void addNotification(const QUuid& paneID, const QString& paneName, const QUuid& tabID, const QString& tabName,
                         bool isPriority, const PaneAttentionEvent& event);
    // Records that the pane's pull request was merged / closed: the pane keeps only this entry,
    // its flag is set and a banner requested. Nothing when "notification-settings.json" turns
    // the kind off or the pane already has such an entry.
    void addPRMergedNotification(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                 const QString& tabName, qint64 prNumber, const QString& prTitle);
    void addPRClosedNotification(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                 const QString& tabName, qint64 prNumber, const QString& prTitle);
    // Removes the pane's entries of one kind; nothing when it has none.
    void clearNotification(const QUuid& paneID, NotificationKind kind);
    // Undo a pull-request state: the entries of that kind and the pane's flag.
    void clearPRMergedNotification(const QUuid& paneID);
    void clearPRClosedNotification(const QUuid& paneID);
    // Takes the user to the entry's pane out of focus mode and clears the pane's entries; a
    // pull-request entry also posts prResolutionActionRequested. The entry, or nothing when it
    // or its tab or pane is unknown.
    std::optional<PaneNotification> acknowledgeNotification(const QUuid& id);

    // Shuts down every pane of the tab, drops their notifications and the tab, selects the
    // last remaining tab (and its first pane) when the closed one was selected, and writes
    // the session file. Worktrees stay on disk.
    void closeTab(const std::shared_ptr<Tab>& tab);

    // "Run Now" for a saved custom status-line field: the global layout's field (no profile)
    // or the given profile's own, in every open pane that shows that layout and whose tool
    // the field supports. Gives each such monitor the pane's current profile name first,
    // records "statusline.custom_field.run_now" and returns the one-line summary.
    QString runSavedStatusLineFieldNow(const QString& fieldID, const std::optional<QUuid>& profileID,
                                       const AppSettings& appSettings);

signals:
    void tabsChanged();
    void activeTabIDChanged();
    void activePaneIDChanged();
    void notificationsChanged();

private:
    // The selection steps shared by setActivePane and focusPane.
    void selectPaneOfActiveTab(const std::optional<QUuid>& id);
    void addPullRequestNotification(NotificationKind kind, const QUuid& paneID, const QString& paneName,
                                    const QUuid& tabID, const QString& tabName, qint64 prNumber,
                                    const QString& prTitle);
    void clearPullRequestNotification(NotificationKind kind, const QUuid& paneID);
    // The first pane with this id in tab-bar and grid order.
    std::shared_ptr<Pane> findPane(const QUuid& paneID) const;

    QList<std::shared_ptr<Tab>> tabs_;
    std::optional<QUuid> activeTabID_;
    std::optional<QUuid> activePaneID_;
    QList<PaneNotification> notifications_;
};

} // namespace zenquil
