#pragma once

#include "AgentControl/Router/AgentControlCleanupResult.h"
#include "Platform/Git/GitCommandRunner.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zenquil {

class AgentControlMutationContext;
class Pane;
class Tab;

// What deleting a tab or a pane does with the managed worktrees of its panes: decided once,
// before anything is closed, then carried out pane by pane after the close. Panes that are not
// managed take no part. GUI thread only.
class AgentControlWorktreeCleanup {
public:
    // "keep" or "delete". Without a managed pane: "keep", whatever `cleanup` holds. Otherwise the
    // worktree clean-up setting decides; under "ask" the argument must be exactly one of the two.
    static QString cleanupDecision(const AgentControlMutationContext& context, const std::optional<QString>& cleanup,
                                   const QList<std::shared_ptr<Pane>>& panes);

    // One result per managed pane, in list order. "delete" removes one worktree at a time and
    // turns a failure into that pane's "failed" result; "keep" touches nothing. Never throws.
    // The task holds the panes and the tab, which may already be out of the workspace.
    static QCoro::Task<QList<AgentControlCleanupResult>> cleanupWorktrees(
        QString decision, QList<std::shared_ptr<Pane>> panes, std::shared_ptr<Tab> tab,
        std::optional<GitCommandRunner::Options> gitOptions);

    // "partial_failure" when any result failed, else "succeeded".
    static QString statusOf(const QList<AgentControlCleanupResult>& results);
};

} // namespace zenquil
