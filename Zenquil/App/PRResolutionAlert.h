#pragma once

#include "App/DecisionAlert.h"
#include "Models/NotificationKind.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace zenquil {

class AppState;
class Pane;
class Tab;

// The follow-up of a merged or closed pull request: close the pane, close it and clean up
// its worktree, or go back to the pane.
class PRResolutionAlert {
    Q_DECLARE_TR_FUNCTIONS(PRResolutionAlert)
public:
    using PaneAction = std::function<void(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>&)>;

    // `onClose` closes the pane through its tab and writes the session; `onCleanUp` then
    // removes its worktree.
    PRResolutionAlert(AppState& appState, QWidget* window, PaneAction onClose, PaneAction onCleanUp);

    // The request of a prResolutionActionRequested notification; anything that names no
    // open pane or no pull-request kind is ignored.
    void handleRequest(const QVariantMap& userInfo);

    // The buttons.
    void closePane();
    void closePaneAndCleanUpWorktree();
    void cancel();

    bool isShowing() const { return showing_; }
    const std::shared_ptr<Pane>& pendingPane() const { return pendingPane_; }
    const std::shared_ptr<Tab>& pendingTab() const { return pendingTab_; }
    NotificationKind pendingKind() const { return pendingKind_; }
    QMessageBox* box() const { return alert_.box(); }
    QString title() const;
    QString message() const;

private:
    AppState& appState_;
    PaneAction closePane_;
    PaneAction cleanUp_;
    bool showing_ = false;
    std::shared_ptr<Pane> pendingPane_;
    std::shared_ptr<Tab> pendingTab_;
    NotificationKind pendingKind_ = NotificationKind::PRMerged;
    DecisionAlert alert_;
};

} // namespace zenquil
