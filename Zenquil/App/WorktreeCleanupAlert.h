#pragma once

#include "App/DecisionAlert.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace zenquil {

class Pane;
class Tab;

// The question asked when a pane with a managed worktree closes and the settings say Ask:
// keep the worktree, delete it, or leave the pane open.
class WorktreeCleanupAlert {
    Q_DECLARE_TR_FUNCTIONS(WorktreeCleanupAlert)
public:
    using PaneAction = std::function<void(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>&)>;

    // `closePane` closes the pane through its tab and writes the session; `cleanUp` then
    // removes its worktree.
    WorktreeCleanupAlert(QWidget* window, PaneAction closePane, PaneAction cleanUp);

    // Asks about this pane; a second request while the alert is up shows the newer pane.
    void request(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane);

    // The buttons.
    void keepWorktree();
    void deleteWorktree();
    void cancel();

    bool isShowing() const { return showing_; }
    const std::shared_ptr<Pane>& pendingPane() const { return pendingPane_; }
    const std::shared_ptr<Tab>& pendingTab() const { return pendingTab_; }
    QMessageBox* box() const { return alert_.box(); }
    QString message() const;

private:
    PaneAction closePane_;
    PaneAction cleanUp_;
    bool showing_ = false;
    std::shared_ptr<Pane> pendingPane_;
    std::shared_ptr<Tab> pendingTab_;
    DecisionAlert alert_;
};

} // namespace zenquil
