/*
 * Implements the tools that create, delete, focus and reorder tabs. Each one checks its arguments
 * first, then changes the AppState, then fills a result from the state after the change and
 * records the outcome under the tool's name. Deleting is the only one that waits: it closes the
 * tab first and cleans up worktrees afterwards, so its status comes from the clean-up. Focusing
 * and reordering save the session themselves once the change is made.
 */
#include "AgentControl/Router/AgentControlTabTools.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlWorktreeCleanup.h"
#include "Models/AppSettings.h"
#include "Support/TextTrim.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceCreation.h"

#include <QDir>
#include <QFileInfo>

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

// These names go into both the result and the recorded outcome. The table in tools() spells them
// out again, so a rename must be made in both places.
const QString kTabsCreate = QStringLiteral("tabs_create");
const QString kTabsDelete = QStringLiteral("tabs_delete");
const QString kTabsFocus = QStringLiteral("tabs_focus");
const QString kTabsReorder = QStringLiteral("tabs_reorder");

SpanAttributes targetTab(const QUuid& id)
{
    return {{QStringLiteral("target.tab.id"), Uuid::format(id)}};
}

QList<QUuid> tabOrder(const AppState& appState)
{
    QList<QUuid> ids;
    for (const std::shared_ptr<Tab>& tab : appState.tabs())
        ids.append(tab->id());
    return ids;
}

} // namespace

QList<AgentControlMutationTool> AgentControlTabTools::tools()
{
    return {
        AgentControlMutationTool::immediate("tabs_create", true, &createTab),
        AgentControlMutationTool::waiting("tabs_delete", true, false, &deleteTab),
        AgentControlMutationTool::immediate("tabs_focus", false, &focusTab),
        AgentControlMutationTool::immediate("tabs_reorder", true, &reorderTab),
    };
}

AgentControlMutationResult AgentControlTabTools::createTab(AgentControlMutationContext& context,
                                                           const AgentControlTabCreateArguments& arguments,
                                                           const AgentControlSource& source)
{
    // The trimmed name is the one used, so "  build " creates a tab called "build" and a name of
    // blanks alone is refused.
    const QString name = TextTrim::whitespaceAndNewlines(arguments.name);
    if (name.isEmpty())
        throw Errors::invalidParams(QStringLiteral("Tab name must not be empty"));
    // Relative paths count from the application's current folder; links stay as given.
    const QString directory =
        arguments.directory.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(arguments.directory).absoluteFilePath());
    // An empty argument was kept empty above, so it is refused here and not resolved against the
    // current folder. A path to an ordinary file fails as well.
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        throw Errors::invalidParams(QStringLiteral("Tab directory must exist and be a directory"));
    // A missing and a blank branch both leave this unset, while " main " becomes "main". The dash
    // test looks at the trimmed text, so leading blanks cannot hide a dash.
    std::optional<QString> baseBranch;
    if (arguments.baseBranch) {
        const QString trimmed = TextTrim::whitespaceAndNewlines(*arguments.baseBranch);
        // The override reaches git as a ref of new worktrees: it may never read as an option.
        if (trimmed.startsWith(QLatin1Char('-')))
            throw Errors::invalidParams(QStringLiteral("Base branch must not begin with \"-\""));
        if (!trimmed.isEmpty())
            baseBranch = trimmed;
    }

    // The first change of state: every refusal above happens before a tab exists.
    const std::shared_ptr<Tab> tab = WorkspaceCreation::createTab(context.appState(), name, directory, baseBranch);

    AgentControlMutationResult result;
    result.operation = kTabsCreate;
    result.status = QStringLiteral("succeeded");
    result.tabID = tab->id();
    result.tab = context.snapshots().tabSnapshot(*tab, source);
    context.recordSucceeded(kTabsCreate, source, targetTab(tab->id()));
    return result;
}

// The arguments and source are taken by value because a coroutine keeps its own copies while
// suspended. The context is only a reference, so it must outlive the task.
QCoro::Task<AgentControlMutationResult> AgentControlTabTools::deleteTab(AgentControlMutationContext& context,
                                                                        AgentControlTabCleanupArguments arguments,
                                                                        AgentControlSource source, CancelToken)
{
    const std::shared_ptr<Tab> tab = context.visibleTab(arguments.tabID, source, kTabsDelete);
    // Taken before the close, because the clean-up still needs the panes afterwards. The shared
    // pointers keep them and the tab alive until then.
    const QList<std::shared_ptr<Pane>> panes = tab->panes();
    // Settled before the tab is closed, so an exception thrown here leaves the tab open.
    const QString decision = AgentControlWorktreeCleanup::cleanupDecision(context, arguments.cleanup, panes);

    // The close writes the session file itself.
    context.appState().closeTab(tab);

    QCoro::Task<QList<AgentControlCleanupResult>> cleaning =
        AgentControlWorktreeCleanup::cleanupWorktrees(decision, panes, tab, context.gitOptions());
    // The function may be suspended here with the tab already closed, so state read earlier may be
    // out of date on return.
    const QList<AgentControlCleanupResult> cleanup = co_await std::move(cleaning);

    AgentControlMutationResult result;
    result.operation = kTabsDelete;
    result.status = AgentControlWorktreeCleanup::statusOf(cleanup);
    result.tabID = tab->id();
    // Read after the clean-up: other work may have changed the selection meanwhile.
    result.activeTabID = context.appState().activeTabID();
    result.activePaneID = context.appState().activePaneID();
    result.cleanup = cleanup;
    // Passes on the status computed from the clean-up, where the other tools record a fixed
    // success.
    context.recordOutcome(kTabsDelete, result.status, source, targetTab(tab->id()));
    co_return result;
}

AgentControlMutationResult AgentControlTabTools::focusTab(AgentControlMutationContext& context,
                                                          const AgentControlTabIDArguments& arguments,
                                                          const AgentControlSource& source)
{
    const std::shared_ptr<Tab> tab = context.visibleTab(arguments.tabID, source, kTabsFocus);
    AppState& appState = context.appState();
    // How the switch treats focus mode is the user's setting, read at the time of the call.
    appState.switchToTab(tab->id(), context.appSettings().focusModeTabSwitchBehavior());
    // Must follow the switch, so that the saved session has the new selection.
    context.saveSession();

    AgentControlMutationResult result;
    result.operation = kTabsFocus;
    result.status = QStringLiteral("succeeded");
    result.tabID = tab->id();
    // Read back from the state after the switch, not assumed to be the requested tab.
    result.activeTabID = appState.activeTabID();
    result.activePaneID = appState.activePaneID();
    result.tab = context.snapshots().tabSnapshot(*tab, source);
    context.recordSucceeded(kTabsFocus, source, targetTab(tab->id()));
    return result;
}

AgentControlMutationResult AgentControlTabTools::reorderTab(AgentControlMutationContext& context,
                                                            const AgentControlTabReorderArguments& arguments,
                                                            const AgentControlSource& source)
{
    AppState& appState = context.appState();
    // Matched by text in either letter case; global scope is this tool's only scope rule.
    std::shared_ptr<Tab> tab;
    for (const std::shared_ptr<Tab>& candidate : appState.tabs()) {
        if (Uuid::format(candidate->id()).compare(arguments.tabID, Qt::CaseInsensitive) == 0) {
            tab = candidate;
            break;
        }
    }
    if (!tab)
        throw Errors::invalidParams(QStringLiteral("Tab was not found"));
    const qint64 destination = arguments.destinationIndex;
    // The tab count itself is allowed: with three tabs, 0 to 3 pass, while -1 and 4 are refused.
    // Checking the 64-bit value first also means the cast to qsizetype below cannot cut it short.
    if (destination < 0 || destination > appState.tabs().size())
        throw Errors::invalidParams(QStringLiteral("Tab destination index is out of range"));
    // The move works on positions, so the tab found by id is turned into its current index.
    const std::optional<qsizetype> from = appState.indexOfTab(tab->id());
    if (!from)
        throw Errors::invalidParams(QStringLiteral("Tab was not found"));
    appState.moveTabs({*from}, static_cast<qsizetype>(destination));
    context.saveSession();

    AgentControlMutationResult result;
    result.operation = kTabsReorder;
    result.status = QStringLiteral("succeeded");
    result.tabID = tab->id();
    // Collected after the move, so the caller receives the resulting order of all tabs, not just
    // the new place of one.
    result.tabOrder = tabOrder(appState);
    context.recordSucceeded(kTabsReorder, source, targetTab(tab->id()));
    return result;
}

} // namespace zenquil
