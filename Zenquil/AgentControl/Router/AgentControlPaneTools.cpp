/*
 * Runs four operations on an existing pane. Each begins with visibleTarget, which applies the
 * caller's scope and holds on to the pane and its tab, then changes the tab or app state, saves
 * the session and builds on paneResult. Focus, restart and reorder finish without waiting. Delete
 * closes the pane first and then awaits the worktree cleanup, whose outcome becomes the status of
 * the result.
 */
#include "AgentControl/Router/AgentControlPaneTools.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlWorktreeCleanup.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

// These names go into errors, records and results; tools() repeats them as literals, so each pair
// must stay equal.
const QString kDelete = QStringLiteral("panes_delete");
const QString kFocus = QStringLiteral("panes_focus");
const QString kRestart = QStringLiteral("panes_restart");
const QString kReorder = QStringLiteral("panes_reorder");

// Shared ownership keeps both objects usable after the pane has been closed and across the wait in
// deletePane.
struct Target {
    std::shared_ptr<Pane> pane;
    std::shared_ptr<Tab> tab;
};

// The pane within the caller's scope and the tab that holds it.
Target visibleTarget(const AgentControlMutationContext& context, const QString& paneID,
                     const AgentControlSource& source, const QString& operation)
{
    Target target;
    target.pane = context.visiblePane(paneID, source, operation);
    target.tab = target.pane->tab();
    // The operations all work through the tab, so a pane without one stops here, before any
    // change.
    if (!target.tab)
        throw Errors::internalError(QStringLiteral("Pane has no parent tab"));
    return target;
}

// Uses the tab held in the target rather than asking the pane, so it still works for deletePane
// once the pane has left its tab.
SpanAttributes targets(const Target& target)
{
    return {{QStringLiteral("target.tab.id"), Uuid::format(target.tab->id())},
            {QStringLiteral("target.pane.id"), Uuid::format(target.pane->id())}};
}

// Fills what the four results have in common. The status is a starting value, which deletePane
// replaces.
AgentControlMutationResult paneResult(const QString& operation, const Target& target)
{
    AgentControlMutationResult result;
    result.operation = operation;
    result.status = QStringLiteral("succeeded");
    result.tabID = target.tab->id();
    result.paneID = target.pane->id();
    return result;
}

} // namespace

QList<AgentControlMutationTool> AgentControlPaneTools::tools()
{
    return {
        AgentControlMutationTool::waiting("panes_delete", false, false, &deletePane),
        AgentControlMutationTool::immediate("panes_focus", false, &focusPane),
        AgentControlMutationTool::immediate("panes_restart", false, &restartPane),
        AgentControlMutationTool::immediate("panes_reorder", false, &reorderPane),
    };
}

QCoro::Task<AgentControlMutationResult> AgentControlPaneTools::deletePane(AgentControlMutationContext& context,
                                                                          AgentControlPaneCleanupArguments arguments,
                                                                          AgentControlSource source, CancelToken cancel)
{
    const Target target = visibleTarget(context, arguments.paneID, source, kDelete);
    // The cleanup needs the pane after the tab has let go of it, so it is kept in a list of its
    // own.
    const QList<std::shared_ptr<Pane>> panes{target.pane};
    // Settled before the close, so anything thrown here leaves the pane open.
    const QString decision = AgentControlWorktreeCleanup::cleanupDecision(context, arguments.cleanup, panes);
    // The last point where a cancellation counts. The token is not handed to the cleanup, so once
    // the pane is closed the call goes on to its result.
    cancel.throwIfCancelled();

    target.tab->closePane(target.pane);
    // Saved before the wait, so the session does not depend on how long the cleanup takes or how
    // it ends.
    context.saveSession();

    QCoro::Task<QList<AgentControlCleanupResult>> cleaning =
        AgentControlWorktreeCleanup::cleanupWorktrees(decision, panes, target.tab, context.gitOptions());
    const QList<AgentControlCleanupResult> cleanup = co_await std::move(cleaning);

    AgentControlMutationResult result = paneResult(kDelete, target);
    // Describes the cleanup, not the close, which has already happened by now.
    result.status = AgentControlWorktreeCleanup::statusOf(cleanup);
    result.cleanup = cleanup;
    context.recordOutcome(kDelete, result.status, source, targets(target));
    co_return result;
}

AgentControlMutationResult AgentControlPaneTools::focusPane(AgentControlMutationContext& context,
                                                            const AgentControlPaneIDArguments& arguments,
                                                            const AgentControlSource& source)
{
    const Target target = visibleTarget(context, arguments.paneID, source, kFocus);
    AppState& appState = context.appState();
    // The pane is shown alone whatever the user's tab-switch setting says.
    appState.switchToTab(target.tab->id(), FocusModeTabSwitchBehavior::RememberFocus);
    // The app's active pane and the tab's own focused pane are separate state, so both are set
    // once the tab is showing.
    appState.setActivePane(target.pane->id());
    target.tab->setFocusedPane(target.pane->id(), QStringLiteral("agent_control"));
    context.saveSession();

    AgentControlMutationResult result = paneResult(kFocus, target);
    // Read back after the changes, so the result reports what the state became, not what was asked
    // for.
    result.activeTabID = appState.activeTabID();
    result.activePaneID = appState.activePaneID();
    result.focusedPaneID = target.tab->focusedPaneID();
    result.pane = context.snapshots().paneSnapshot(*target.pane);
    context.recordSucceeded(kFocus, source, targets(target));
    return result;
}

AgentControlMutationResult AgentControlPaneTools::restartPane(AgentControlMutationContext& context,
                                                              const AgentControlPaneIDArguments& arguments,
                                                              const AgentControlSource& source)
{
    const Target target = visibleTarget(context, arguments.paneID, source, kRestart);
    if (!target.pane->terminalController())
        throw Errors::invalidRequest(QStringLiteral("Pane is not ready to restart"));
    // The restart is judged by this token: a new one means it took place, an unchanged one means
    // it did not. The session is saved and success recorded only past that test.
    const QUuid before = target.pane->restartToken();
    target.tab->restartPane(target.pane, &context.appSettings());
    if (target.pane->restartToken() == before)
        throw Errors::internalError(QStringLiteral("Pane restart did not complete"));
    context.saveSession();

    AgentControlMutationResult result = paneResult(kRestart, target);
    result.pane = context.snapshots().paneSnapshot(*target.pane);
    context.recordSucceeded(kRestart, source, targets(target));
    return result;
}

AgentControlMutationResult AgentControlPaneTools::reorderPane(AgentControlMutationContext& context,
                                                              const AgentControlPaneReorderArguments& arguments,
                                                              const AgentControlSource& source)
{
    const Target target = visibleTarget(context, arguments.paneID, source, kReorder);
    const QList<std::shared_ptr<Pane>>& panes = target.tab->panes();
    const qint64 destination = arguments.destinationIndex;
    // The upper bound is inclusive, so one past the last index is accepted: with three panes 0 to
    // 3 pass, while -1 and 4 are refused. The test uses the full qint64, before the value is cast
    // to qsizetype for the move.
    if (destination < 0 || destination > panes.size())
        throw Errors::invalidParams(QStringLiteral("Pane destination index is out of range"));
    // Panes are matched by id. If -1 is left after the loop, the tab does not list the pane, and
    // the call is refused before movePane gets an index.
    qsizetype from = -1;
    for (qsizetype i = 0; i < panes.size(); ++i) {
        if (panes.at(i)->id() == target.pane->id()) {
            from = i;
            break;
        }
    }
    if (from < 0)
        throw Errors::invalidParams(QStringLiteral("Pane was not found"));
    target.tab->movePane({from}, static_cast<qsizetype>(destination));
    context.saveSession();

    AgentControlMutationResult result = paneResult(kReorder, target);
    // Taken from the tab again after the move, so the caller receives the resulting order.
    QList<QUuid> order;
    for (const std::shared_ptr<Pane>& pane : target.tab->panes())
        order.append(pane->id());
    result.paneOrder = order;
    context.recordSucceeded(kReorder, source, targets(target));
    return result;
}

} // namespace zenquil
