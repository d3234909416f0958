#pragma once

#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Git/ResolvedWorktree.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zenquil {

// The checks an agent's refs and paths pass before and after git resolves a worktree for them:
// nothing that reads as an option reaches git, a ref that would become a new branch must be a
// branch name git accepts, and an existing checkout is taken only when the tab's repository
// lists it as one of its worktrees. Failures are MCP invalid-params errors, or git's own.
class AgentControlWorktreeGuard {
public:
    // Throws invalid params with `sentence` when the text begins with "-".
    static void refuseOptionLike(const QString& text, const QString& sentence);

    // The ref, unless a listed worktree or a managed folder answers it, and the default branch
    // when there is one, must pass `git check-ref-format --branch`.
    static QCoro::Task<void> checkRefs(GitCommandRunner git, QString ref, std::optional<QString> defaultBranch,
                                       CancelToken cancel);

    // A created worktree lies one folder below the tab's managed folder; an existing one is
    // listed by `git worktree list --porcelain` in the tab's folder.
    static QCoro::Task<void> checkResolved(GitCommandRunner git, ResolvedWorktree resolved, CancelToken cancel);

    // The managed folder a new worktree for this ref would get.
    static QString prospectiveFolder(const QString& tabDirectory, const QString& ref);
};

} // namespace zenquil
