/*
 * Opens a warning box without blocking the caller, naming the pane whose worktree could not be
 * deleted and giving the error text with it.
 */
#include "App/WorktreeCleanupFailureAlert.h"

#include "App/DecisionAlert.h"

namespace zenquil {

WorktreeCleanupFailureAlert::WorktreeCleanupFailureAlert(QWidget* window)
    : window_(window)
{
}

void WorktreeCleanupFailureAlert::show(const QString& paneName, const QString& error)
{
    QMessageBox* box = DecisionAlert::makeBox(QStringLiteral("worktree-cleanup-failed-alert"), window_);
    box->setIcon(QMessageBox::Warning);
    // Closing the box deletes it, which also clears the QPointer box_, so box() gives null from
    // then on.
    box->setAttribute(Qt::WA_DeleteOnClose);
    DecisionAlert::setTexts(box, tr("The worktree \"%1\" could not be deleted").arg(paneName), error);
    box->addButton(QMessageBox::Ok);
    box_ = box;
    box->open();
}

} // namespace zenquil
