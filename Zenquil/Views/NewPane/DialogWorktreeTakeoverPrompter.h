#pragma once

#include "Workspace/WorktreeTakeoverPrompter.h"

#include <QPointer>
#include <QWidget>

namespace zenquil {

// Asks about taking over an existing worktree with an application-modal message box that is
// opened, never exec'd, so the event loop runs on while it waits. Closing the box without a
// choice counts as Cancel.
class DialogWorktreeTakeoverPrompter final : public WorktreeTakeoverPrompter {
public:
    explicit DialogWorktreeTakeoverPrompter(QWidget* parent = nullptr);

    QCoro::Task<Answer> askToManage(QString processDirectory, Answer defaultAnswer) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace zenquil
