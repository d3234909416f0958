#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

namespace zenquil {

// Tells that git refused to remove a closed pane's worktree, with git's own message.
class WorktreeCleanupFailureAlert {
    Q_DECLARE_TR_FUNCTIONS(WorktreeCleanupFailureAlert)
public:
    explicit WorktreeCleanupFailureAlert(QWidget* window);

    // Each failure gets its own alert.
    void show(const QString& paneName, const QString& error);
    // The last one, while it is up.
    QMessageBox* box() const { return box_; }

private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> box_;
};

} // namespace zenquil
