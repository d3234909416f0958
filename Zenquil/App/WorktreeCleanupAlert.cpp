/*
 * Asks what to do with a pane's worktree and passes the answer on to two callbacks. request()
 * stores the tab and the pane and shows the alert; the button pressed then closes the pane, closes
 * it and cleans up, or forgets both.
 */
#include "App/WorktreeCleanupAlert.h"

#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <utility>

namespace zenquil {

WorktreeCleanupAlert::WorktreeCleanupAlert(QWidget* window, PaneAction closePane, PaneAction cleanUp)
    : closePane_(std::move(closePane))
    , cleanUp_(std::move(cleanUp))
    , alert_(QStringLiteral("worktree-cleanup-alert"), window,
             {{tr("Keep Worktree"), QMessageBox::AcceptRole, QStringLiteral("worktree-cleanup-keep"),
               [this] { keepWorktree(); }},
              {tr("Delete Worktree"), QMessageBox::DestructiveRole, QStringLiteral("worktree-cleanup-delete"),
               [this] { deleteWorktree(); }},
              {tr("Cancel"), QMessageBox::RejectRole, QStringLiteral("worktree-cleanup-cancel"), [this] { cancel(); },
               true}},
             [this] { showing_ = false; })
{
}

void WorktreeCleanupAlert::request(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane)
{
    pendingPane_ = pane;
    pendingTab_ = tab;
    showing_ = true;
    alert_.present(tr("Close Worktree Pane"), message());
}

QString WorktreeCleanupAlert::message() const
{
    if (!pendingPane_)
        return {};
    return tr("The worktree \"%1\" was created by Zenquil. Would you like to delete it?").arg(pendingPane_->name());
}

void WorktreeCleanupAlert::keepWorktree()
{
    if (!pendingPane_ || !pendingTab_)
        return;
    // Both members are emptied before the callback runs, so a request() made from inside it is not
    // wiped afterwards, and a repeated answer finds nothing to do.
    const std::shared_ptr<Pane> pane = std::exchange(pendingPane_, nullptr);
    const std::shared_ptr<Tab> tab = std::exchange(pendingTab_, nullptr);
    closePane_(tab, pane);
}

void WorktreeCleanupAlert::deleteWorktree()
{
    if (!pendingPane_ || !pendingTab_)
        return;
    // keepWorktree() empties the members, so these copies keep both objects alive for cleanUp_,
    // which runs after the callback that closes the pane.
    const std::shared_ptr<Pane> pane = pendingPane_;
    const std::shared_ptr<Tab> tab = pendingTab_;
    keepWorktree();
    cleanUp_(tab, pane);
}

void WorktreeCleanupAlert::cancel()
{
    pendingPane_.reset();
    pendingTab_.reset();
}

} // namespace zenquil
