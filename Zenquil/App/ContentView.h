#pragma once

#include "App/ContentSheetPresenter.h"
#include "App/PRResolutionAlert.h"
#include "App/StartupServices.h"
#include "App/WorktreeCleanupAlert.h"
#include "App/WorktreeCleanupFailureAlert.h"
#include "Models/NotificationKind.h"
#include "Platform/Lifecycle/ApplicationLifecycleMarker.h"
#include "Views/WorkspaceViewFactories.h"

#include <QCoroTask>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QHBoxLayout;
class QStackedLayout;

namespace zenquil {

class AppSettings;
class AppState;
class EmptyStateView;
class Pane;
class Tab;
class TraceCleanupService;

// The main window's content: the tab bar, a divider and the workspace row (the notification
// sidebar on its configured side, and the pane area: a hint without tabs, else the active
// tab's one pane grid). It holds the window's sheets (through its presenter) and alert flows, runs the start-up sequence
// when it first comes on screen, and carries the actions the grid, the shortcuts and the
// in-process notifications call. It changes the workspace only through its operations and
// writes the session file whenever the tab count or the active tab changes.
class ContentView : public QWidget {
    Q_OBJECT
public:
    using PaneGridFactory =
        std::function<QWidget*(Tab&, const PaneActionCallbacks&, AppState&, AppSettings&, QWidget* parent)>;

    // What the window's keyboard and mouse monitors call.
    struct ShortcutCallbacks {
        std::function<void()> onClosePane;
        std::function<void()> onCloseTab;
        std::function<void(int index)> onSwitchTab;
        std::function<void()> onRefreshPane;
    };

    struct Options {
        WorkspaceViewFactories factories;
        // The active tab's grid; a placeholder "pane-grid" when unset.
        PaneGridFactory makePaneGrid;
        // The window's key and mouse monitors, installed around the content; the view owns
        // what comes back.
        std::function<QObject*(QWidget& content, AppState&, const ShortcutCallbacks&)> makeKeyMonitor;
        // The first-run setup wizard.
        std::function<QDialog*(AppState&, AppSettings&, QWidget* parent)> makeOnboardingWizard;
        // Appends a plain shell pane to a tab, started where the given pane was and wired to the
        // workspace's notifications; nothing when unset.
        std::function<void(Tab&, Pane* activePane, AppSettings&, AppState&)> openShellPane;
        // Relaunches a pane's current tool continuing its session; nothing when unset.
        std::function<void(Tab&, Pane&)> quickRefreshPane;
        // Removes a closed pane's managed worktree through its tab (which records git's
        // refusal and throws it); Tab::cleanupWorktree when unset.
        std::function<QCoro::Task<void>(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>&)> cleanupWorktree;
        StartupServices startup;
    };

    ContentView(AppState& appState, AppSettings& appSettings, ApplicationLifecycleRecordResult launchLifecycleResult,
                Options options, QWidget* parent = nullptr);
    ~ContentView() override;

    AppState& appState() const { return appState_; }
    AppSettings& appSettings() const { return appSettings_; }
    const ApplicationLifecycleRecordResult& launchLifecycleResult() const { return launchLifecycleResult_; }

    // ---- Start-up ----
    // Runs the start-up sequence unless this process already started it. The view calls it
    // when it first comes on screen.
    void startStartupSequence();
    static bool hasStartedStartupSequence();
    // Lets the next view run the sequence again (tests build several windows).
    static void resetStartupSequenceForTesting();

    // ---- Actions ----
    // Closes a pane following the worktree clean-up setting.
    void handleClosePane(Pane& pane);
    // The active pane, else the active tab's last pane.
    void closeActivePane();
    void closeActiveTab();
    void switchTab(int index);
    // Like the grid's refresh, but never for a shell pane.
    void refreshActivePane();
    // The grid's callbacks.
    void requestRefresh(Pane& pane);
    void requestPaneSettings(Pane& pane);
    // The Refresh Pane sheet's actions.
    void quickRefresh(Pane& pane);
    void refreshWithSettings(Pane& pane);
    PaneActionCallbacks paneActionCallbacks();

    // ---- The two alerts' buttons ----
    void keepWorktree();
    void deleteWorktree();
    void cancelWorktreeCleanup();
    void closePRResolutionPane();
    void closePRResolutionPaneAndCleanUpWorktree();
    void cancelPRResolution();
    // The follow-up request of a prResolutionActionRequested notification.
    void handlePRResolutionRequest(const QVariantMap& userInfo);

    // ---- View state ----
    bool isShowingNewTab() const { return sheets_.isShowingNewTab(); }
    bool isShowingCleanupAlert() const { return cleanupAlert_.isShowing(); }
    const std::shared_ptr<Pane>& pendingCleanupPane() const { return cleanupAlert_.pendingPane(); }
    const std::shared_ptr<Tab>& pendingCleanupTab() const { return cleanupAlert_.pendingTab(); }
    bool isShowingPRResolutionAlert() const { return prResolutionAlert_.isShowing(); }
    const std::shared_ptr<Pane>& pendingPRResolutionPane() const { return prResolutionAlert_.pendingPane(); }
    const std::shared_ptr<Tab>& pendingPRResolutionTab() const { return prResolutionAlert_.pendingTab(); }
    NotificationKind pendingPRResolutionKind() const { return prResolutionAlert_.pendingKind(); }
    bool isShowingRefreshSheet() const { return sheets_.isShowingRefreshSheet(); }
    const std::shared_ptr<Pane>& paneToRefresh() const { return sheets_.paneToRefresh(); }
    bool isShowingRefreshSettingsSheet() const { return sheets_.isShowingRefreshSettingsSheet(); }
    bool isShowingOnboarding() const { return sheets_.isShowingOnboarding(); }
    bool isShowingPaneSettingsSheet() const { return sheets_.isShowingPaneSettingsSheet(); }
    const std::shared_ptr<Pane>& paneForSettings() const { return sheets_.paneForSettings(); }
    TraceCleanupService* traceCleanupService() const { return traceCleanupService_.get(); }

    // The alerts while they are up (null otherwise) and their texts as they are now.
    QMessageBox* cleanupAlert() const { return cleanupAlert_.box(); }
    QMessageBox* prResolutionAlert() const { return prResolutionAlert_.box(); }
    // The last message that git refused a worktree clean-up, while it is up.
    QMessageBox* cleanupFailureAlert() const { return cleanupFailureAlert_.box(); }
    QString cleanupAlertMessage() const { return cleanupAlert_.message(); }
    QString prResolutionAlertTitle() const { return prResolutionAlert_.title(); }
    QString prResolutionAlertMessage() const { return prResolutionAlert_.message(); }
    // The sheet shown for each flag, while it is up.
    QDialog* presentedSheet(const QString& objectName) const { return sheets_.presentedSheet(objectName); }

    // Applies the layout now; model changes otherwise apply it on the next event-loop turn.
    void updateLayout();
    // The active tab's grid, null without one.
    QWidget* paneGrid() const { return paneGrid_; }

signals:
    void startupSequenceFinished();
    // A clean-up task ended, whether git removed the folder or not.
    void worktreeCleanupFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleLayout();
    void observeActiveTab();
    void writeSession();
    void handleTabsChanged();
    void handleApplicationActivated();
    // The keyboard to the active pane's terminal, when it is shown.
    void focusActiveTerminal();
    bool launchFocusStarted_ = false;
    bool launchFocusPending_ = false;
    void handleOpenShellHere();
    void handleViewPaneSettings();
    // Closes the pane through its tab and writes the session.
    void closePaneAndWriteSession(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane);
    // The pane entry as the workspace holds it: found through its tab, else in any tab.
    std::shared_ptr<Pane> sharedPane(Pane& pane) const;
    void startWorktreeCleanup(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane);
    using WorktreeCleanup = std::function<QCoro::Task<void>(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>&)>;
    static QCoro::Task<void> runWorktreeCleanup(QPointer<ContentView> self, WorktreeCleanup cleanup,
                                                std::shared_ptr<Tab> tab, std::shared_ptr<Pane> pane);

    AppState& appState_;
    AppSettings& appSettings_;
    const ApplicationLifecycleRecordResult launchLifecycleResult_;
    Options options_;

    std::unique_ptr<TraceCleanupService> traceCleanupService_;
    ContentSheetPresenter sheets_;
    WorktreeCleanupAlert cleanupAlert_;
    PRResolutionAlert prResolutionAlert_;
    WorktreeCleanupFailureAlert cleanupFailureAlert_;

    // Widgets.
    QWidget* tabBar_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QFrame* leftDivider_ = nullptr;
    QFrame* rightDivider_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QWidget* paneArea_ = nullptr;
    QStackedLayout* paneStack_ = nullptr;
    EmptyStateView* emptyState_ = nullptr;
    QWidget* noPaneArea_ = nullptr;
    QWidget* paneGrid_ = nullptr;
    std::shared_ptr<Tab> paneGridTab_;
    QObject* keyMonitor_ = nullptr;

    std::weak_ptr<Tab> observedTab_;
    QMetaObject::Connection observedTabFocus_;
    qsizetype lastTabCount_ = 0;
    bool layoutScheduled_ = false;
};

} // namespace zenquil
