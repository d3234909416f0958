#pragma once

#include "Models/WorktreeBaseRef.h"
#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Git/GitWorktreeListEntry.h"
#include "Platform/Git/ResolvedWorktree.h"
#include "Support/CancelToken.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace zenquil {

// The git worktrees of one tab folder. Managed worktrees live one folder below
// "<tab folder>/.zenquil/worktrees"; git always gets the relative path
// ".zenquil/worktrees/<name>". Every git command runs through the runner, in the tab folder,
// one at a time; "origin" is the only remote named.
//
// A value: its tasks keep their own copy. Await them on the GUI thread.
class WorktreeResolver {
public:
    explicit WorktreeResolver(QString tabDirectory);
    WorktreeResolver(QString tabDirectory, GitCommandRunner::Options options);

    const QString& tabDirectory() const { return runner_.directory(); }
    const GitCommandRunner& runner() const { return runner_; }

    // Turns a typed branch, ref or worktree name into a checkout: reuses a managed worktree,
    // attaches to a listed worktree that answers the text, or adds one (creating the branch
    // from `defaultBranch` when needed; `baseRef` picks origin's fresh copy or HEAD).
    // Fails with WorktreeResolutionError, the runner's errors, Cancelled, or
    // std::filesystem::filesystem_error when ".zenquil" cannot be made. Text that would reach
    // git as an option (a leading "-") is refused as an unknown ref.
    QCoro::Task<ResolvedWorktree> resolveOrAttachWorktree(QString userRef, std::optional<QString> defaultBranch,
                                                          WorktreeBaseRef baseRef, CancelToken token = {}) const;

    // The repository's worktrees, as `git worktree list --porcelain` gives them.
    QCoro::Task<QList<GitWorktreeListEntry>> listWorktrees(CancelToken token = {}) const;
    // A listed worktree as the resolution takes it: one in the managed folder is reused,
    // any other is taken over.
    ResolvedWorktree attached(const GitWorktreeListEntry& entry) const;

    // `git worktree remove <path>` (never forced) for a managed worktree folder; nothing when
    // nothing exists at the path. A path that is not absolute or not directly below the
    // managed root is refused (WorktreeResolutionError); git's refusal (a dirty worktree) is
    // passed on. Both failures are also recorded as "tab.worktree.remove_failed".
    QCoro::Task<void> removeManagedWorktree(QString path, CancelToken token = {}) const;

    // "<tab folder>/.zenquil/worktrees/<name>", the name unchanged.
    QString worktreeDirectory(const QString& name) const;
    // The managed worktree name of a path: the single component after the standardised
    // managed root. Symbolic links are not resolved.
    std::optional<QString> managedWorktreeName(const QString& absoluteWorktreePath) const;
    // A listed worktree outside the managed folder, as a takeover.
    static ResolvedWorktree resolvedExternalGitListPath(const QString& path);
    // A ".git" file (not a folder) that reads as UTF-8 and contains "gitdir:".
    static bool isWorktreeCheckout(const QString& folder);
    // Absolute, without "." or ".." components.
    static QString standardizedPath(const QString& path);
    // Whether a path `git worktree list` printed names `folder`: git prints the path it was
    // given at creation, which may differ from ours by symbolic links.
    static bool isSamePath(const QString& listed, const QString& folder);
    // `git worktree list --porcelain`.
    static QStringList worktreeListArguments();

private:
    static QCoro::Task<ResolvedWorktree> resolve(WorktreeResolver self, QString userRef,
                                                 std::optional<QString> defaultBranch, WorktreeBaseRef baseRef,
                                                 CancelToken token);
    static QCoro::Task<void> remove(WorktreeResolver self, QString path, CancelToken token);
    static QCoro::Task<QList<GitWorktreeListEntry>> list(WorktreeResolver self, CancelToken token);

    ResolvedWorktree reuse(const QString& name, bool wasCreated) const;
    void createZenquilFolder() const;
    TracingService& tracing() const;

    GitCommandRunner runner_;
};

} // namespace zenquil
