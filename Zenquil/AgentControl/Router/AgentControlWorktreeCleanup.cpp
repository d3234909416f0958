/*
 * Settles whether managed worktrees are kept or deleted, applies that to a list of panes and
 * condenses the outcome into one status. The functions share no state: the caller carries the
 * decision string into the removal, and the removal's result list into the status. Bad input is
 * reported by throwing while deciding, whereas a failed removal becomes data in the results.
 */
#include "AgentControl/Router/AgentControlWorktreeCleanup.h"

#include "AgentControl/Router/AgentControlMutationContext.h"
#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "Models/AppSettings.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <exception>

namespace zenquil {

namespace {

const QString kKeep = QStringLiteral("keep");
const QString kDeleteMode = QStringLiteral("delete");

} // namespace

QString AgentControlWorktreeCleanup::cleanupDecision(const AgentControlMutationContext& context,
                                                     const std::optional<QString>& cleanup,
                                                     const QList<std::shared_ptr<Pane>>& panes)
{
    const bool anyManaged =
        std::any_of(panes.begin(), panes.end(), [](const std::shared_ptr<Pane>& p) { return p->worktreeIsManaged(); });
    if (!anyManaged)
        return kKeep;
    // A fixed setting wins before the argument is read: with Keep, a request for "delete" still
    // yields "keep", and even an unknown word is not refused.
    switch (context.appSettings().worktreeCleanupBehavior()) {
    case WorktreeCleanupBehavior::Keep: return kKeep;
    case WorktreeCleanupBehavior::Delete: return kDeleteMode;
    case WorktreeCleanupBehavior::Ask: break;
    }
    if (!cleanup)
        throw AgentControlMutationErrors::invalidRequest(QStringLiteral("cleanup is required for managed worktrees"));
    // The comparison is case-sensitive, so "Keep" falls through to the invalid-params error.
    if (*cleanup == kKeep || *cleanup == kDeleteMode)
        return *cleanup;
    throw AgentControlMutationErrors::invalidParams(QStringLiteral("cleanup must be keep or delete"));
}

QCoro::Task<QList<AgentControlCleanupResult>> AgentControlWorktreeCleanup::cleanupWorktrees(
    QString decision, QList<std::shared_ptr<Pane>> panes, std::shared_ptr<Tab> tab,
    std::optional<GitCommandRunner::Options> gitOptions)
{
    QList<AgentControlCleanupResult> results;
    for (const std::shared_ptr<Pane>& pane : panes) {
        if (!pane->worktreeIsManaged())
            continue;
        if (decision != kDeleteMode) {
            results.append({pane->id(), QStringLiteral("kept"), std::nullopt});
            continue;
        }
        QString failure;
        bool failed = false;
        // Both the call and the await sit inside the try, so one pane's exception ends up in its
        // own result and the loop goes on to the next pane.
        try {
            QCoro::Task<void> removal = tab->cleanupWorktree(pane, gitOptions);
            co_await std::move(removal);
        } catch (const std::exception& error) {
            failed = true;
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failed = true;
            failure = QStringLiteral("The worktree could not be removed.");
        }
        if (failed)
            results.append({pane->id(), QStringLiteral("failed"),
                            AgentControlMutationContext::truncatedDescription(failure)});
        else
            results.append({pane->id(), QStringLiteral("deleted"), std::nullopt});
    }
    co_return results;
}

QString AgentControlWorktreeCleanup::statusOf(const QList<AgentControlCleanupResult>& results)
{
    // Deleted, failed, deleted gives "partial_failure", and so does a list where every removal
    // failed; an empty list gives "succeeded".
    for (const AgentControlCleanupResult& result : results) {
        if (result.status == QLatin1String("failed"))
            return QStringLiteral("partial_failure");
    }
    return QStringLiteral("succeeded");
}

} // namespace zenquil
