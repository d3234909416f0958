#pragma once

#include <QString>

#include <QCoroTask>

namespace zenquil {

// Asks the user whether the application should take over an existing worktree outside its
// managed folder, so that it may be removed when its pane closes. The interface shows it as
// a modal question; tests answer it directly. GUI thread only.
class WorktreeTakeoverPrompter {
public:
    enum class Answer { Manage, DontManage, Cancel };

    virtual ~WorktreeTakeoverPrompter() = default;

    // `processDirectory` is the folder the pane would run in; `defaultAnswer` is the button
    // Return chooses (Manage or Don't Manage).
    virtual QCoro::Task<Answer> askToManage(QString processDirectory, Answer defaultAnswer) = 0;

    // The texts of the question, in button order Manage, Don't Manage, Cancel.
    static QString messageText() { return QStringLiteral("Manage existing worktree?"); }
    static QString informativeText(const QString& processDirectory)
    {
        return QStringLiteral("A checkout for this repo already exists:\n") + processDirectory
            + QStringLiteral("\n\nTake over management so the worktree can be cleaned up later?");
    }
    static QString manageButtonText() { return QStringLiteral("Manage"); }
    static QString dontManageButtonText() { return QStringLiteral("Don't Manage"); }
    static QString cancelButtonText() { return QStringLiteral("Cancel"); }
};

} // namespace zenquil
