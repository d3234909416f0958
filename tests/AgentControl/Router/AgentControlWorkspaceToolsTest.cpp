/*
 * Tests the tab and pane tools against live workspace objects: moving, creating, focusing,
 * restarting and deleting, and the limits that the caller's scope puts on them. Each call returns
 * an outcome that is compared with the state of the application, the tab and the pane. Recording
 * doubles stand in for services such as session saving, notifications and credentials, so side
 * effects can be counted. Exact key lists pin down the shape of the replies, so a new reply field
 * needs a change here as well.
 */
#include "RouterFixture.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "Platform/Terminal/TerminalController.h"
#include "Workspace/WorkspaceTestDoubles.h"

#include <QDir>
#include <QJsonArray>

namespace zenquil::routertest {
namespace {

using Kind = MCPError::Kind;

// Includes the JSON quotes, so the result goes straight after a colon in the arguments.
QByteArray quoted(const QUuid& id)
{
    return "\"" + Uuid::format(id).toUtf8() + "\"";
}

// An entry that does not parse becomes a null id and keeps its place, so the comparison fails at
// that position instead of working on a shorter list. A missing value gives an empty list.
QList<QUuid> idsOf(const QJsonValue& value)
{
    QList<QUuid> ids;
    for (const QJsonValue& item : value.toArray())
        ids.append(Uuid::parse(item.toString()).value_or(QUuid()));
    return ids;
}

// Sorting lets the expected lists be written in alphabetical order. Comparing the full list also
// catches keys that should have been left out.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// The tab and pane tools over the fixture's two tabs ("Main" with Own and Sibling, "Other"
// with Foreign), with recording workspace services.
class AgentControlWorkspaceToolsTest : public RouterFixture {
protected:
    // The members below are constructed before this body runs, so the doubles are already in place
    // when the first tab becomes active.
    AgentControlWorkspaceToolsTest() { appState.setActiveTabID(tab->id()); }

    QList<QUuid> tabIDs() const
    {
        QList<QUuid> ids;
        for (const auto& t : appState.tabs())
            ids.append(t->id());
        return ids;
    }

    // Scoped objects, held as members so that they last for the whole test. They are destroyed in
    // reverse order, the relaunch support first.
    testing::ScopedWorkspaceDoubles doubles;
    testing::ScopedPaneRelaunchSupport relaunch;
};

TEST_F(AgentControlWorkspaceToolsTest, TabsMoveToAnInsertionIndexCountedBeforeTheMove)
{
    const auto third = Tab::create(Uuid::create(), QStringLiteral("Third"), QStringLiteral("/work/third"));
    appState.appendTab(third);
    const QList<QUuid> start = tabIDs(); // Main, Other, Third
    const QUuid a = start[0], b = start[1], c = start[2];
    struct Row {
        QUuid moved;
        qint64 destination;
        QList<QUuid> order; // empty: refused
    };
    // The index names a gap in the list as it was before the move, so three tabs allow 0 to 3.
    // Moving a to 2 means the gap before c, which gives b, a, c. A tab's own index and the next
    // one both leave the order alone. The smallest 64-bit number checks that a far negative index
    // is refused like -1.
    const Row rows[] = {
        {a, 0, {a, b, c}}, {a, 1, {a, b, c}}, {a, 2, {b, a, c}}, {a, 3, {b, c, a}},
        {c, 0, {c, a, b}}, {c, 2, {a, b, c}}, {c, 3, {a, b, c}}, {b, 0, {b, a, c}},
        {a, 4, {}},        {a, -1, {}},       {a, std::numeric_limits<qint64>::min(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.destination));
        // Puts the tabs back in order, since each row is written for a, b, c and not for the
        // result of the row before.
        appState.setTabs({tab, otherTab, third});
        // Read after the reset, so a save caused by the reset itself is not counted for the tool.
        const int saves = doubles.sessionSaver->saves();
        // Lower case finds the tab as well.
        const QByteArray arguments = "{\"tabID\":\"" + Uuid::formatLowercase(row.moved).toUtf8() +
                                     "\",\"destinationIndex\":" + QByteArray::number(row.destination) + "}";
        const CallOutcome outcome = call("tabs_reorder", arguments);
        if (row.order.isEmpty()) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, Kind::InvalidParams);
            EXPECT_EQ(outcome.message(), QStringLiteral("Tab destination index is out of range"));
            EXPECT_EQ(tabIDs(), start);
            EXPECT_EQ(doubles.sessionSaver->saves(), saves);
            continue;
        }
        ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
        EXPECT_EQ(tabIDs(), row.order);
        EXPECT_EQ(idsOf(outcome.result->value("tabOrder")), row.order);
        EXPECT_EQ(outcome.result->value("tabID").toString(), Uuid::format(row.moved));
        EXPECT_EQ(sortedKeys(*outcome.result), QStringList({"cleanup", "operation", "status", "tabID", "tabOrder"}));
        // One save per successful call, including the rows where the order stays the same.
        EXPECT_EQ(doubles.sessionSaver->saves(), saves + 1);
    }
    const CallOutcome missing = call("tabs_reorder", "{\"tabID\":" + quoted(Uuid::create()) + ",\"destinationIndex\":0}");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.message(), QStringLiteral("Tab was not found"));
}

TEST_F(AgentControlWorkspaceToolsTest, PanesMoveToAnInsertionIndexCountedBeforeTheMove)
{
    const auto third = addPane(tab, QStringLiteral("Third"));
    const QUuid a = ownPane->id(), b = siblingPane->id(), c = third->id();
    struct Row {
        QUuid moved;
        qint64 destination;
        QList<QUuid> order; // empty: refused
    };
    // The same rule as for tabs: with three panes the gaps are 0 to 3, and -1 and 4 are refused.
    const Row rows[] = {
        {a, 0, {a, b, c}}, {a, 1, {a, b, c}}, {a, 2, {b, a, c}}, {a, 3, {b, c, a}},
        {c, 0, {c, a, b}}, {c, 3, {a, b, c}}, {a, 4, {}},        {a, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.destination));
        // Back to a, b, c.
        for (const QUuid& id : {a, b, c}) {
            // Holding the pane keeps it alive between removal and appending. Moving a, b and c to
            // the end in turn restores the order from any start: b, a, c becomes b, c, a, then c,
            // a, b, then a, b, c.
            const auto pane = tab->pane(id);
            tab->removePane(id);
            tab->appendPane(pane);
        }
        const CallOutcome outcome =
            call("panes_reorder", "{\"paneID\":" + quoted(row.moved) + ",\"destinationIndex\":" +
                                      QByteArray::number(row.destination) + "}");
        QList<QUuid> now;
        for (const auto& pane : tab->panes())
            now.append(pane->id());
        if (row.order.isEmpty()) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, Kind::InvalidParams);
            EXPECT_EQ(outcome.message(), QStringLiteral("Pane destination index is out of range"));
            EXPECT_EQ(now, (QList<QUuid>{a, b, c}));
            continue;
        }
        ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
        EXPECT_EQ(now, row.order);
        EXPECT_EQ(idsOf(outcome.result->value("paneOrder")), row.order);
        EXPECT_EQ(sortedKeys(*outcome.result),
                  QStringList({"cleanup", "operation", "paneID", "paneOrder", "status", "tabID"}));
    }
}

TEST_F(AgentControlWorkspaceToolsTest, CreatingATabChecksNameAndFolderThenSelectsItWithoutAPane)
{
    const QString folder = home.path(QStringLiteral("projects/app"));
    QDir().mkpath(folder);
    // A path that exists but is a plain file, to show that existence alone is not enough.
    testing::writeFile(home.path(QStringLiteral("projects/file")), "x");
    struct Row {
        const char* name;
        QString directory;
        const char* error; // null: created
    };
    // The first row has a blank name and a missing folder, and the name is what gets reported, so
    // it is checked first. An empty path is refused with the same message as a missing folder.
    const Row rows[] = {
        {"  ", home.path(QStringLiteral("missing")), "Tab name must not be empty"},
        {"Web", home.path(QStringLiteral("missing")), "Tab directory must exist and be a directory"},
        {"Web", home.path(QStringLiteral("projects/file")), "Tab directory must exist and be a directory"},
        {"Web", QString(), "Tab directory must exist and be a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        const CallOutcome outcome =
            call("tabs_create", QStringLiteral("{\"name\":\"%1\",\"directory\":\"%2\"}").arg(row.name, row.directory).toUtf8());
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, Kind::InvalidParams);
        EXPECT_EQ(outcome.message(), QLatin1String(row.error));
    }
    // The two tabs of the fixture are still the only ones, so no refused call left a tab behind.
    EXPECT_EQ(appState.tabs().size(), 2);

    // Gives the application an active pane, so that the check for no active pane below proves that
    // creating a tab cleared it.
    appState.setActivePaneID(ownPane->id());
    resetSpans();
    // The path goes up and back into app and ends in a dot segment, so it must be cleaned to the
    // plain folder before it is stored. The name and the base branch are padded to show that both
    // are trimmed.
    const CallOutcome created = call(
        "tabs_create", QStringLiteral("{\"name\":\" Web \",\"directory\":\"%1/../app/./\",\"baseBranch\":\"  develop \"}")
                           .arg(folder)
                           .toUtf8());
    ASSERT_TRUE(created.result) << created.message().toStdString();
    // A new tab is appended, so it is found at the end of the list.
    const auto made = appState.tabs().last();
    EXPECT_EQ(made->name(), QStringLiteral("Web"));
    EXPECT_EQ(made->directory(), folder);
    EXPECT_EQ(made->baseBranchOverride(), std::optional<QString>(QStringLiteral("develop")));
    EXPECT_EQ(appState.activeTabID(), std::optional<QUuid>(made->id()));
    EXPECT_FALSE(appState.activePaneID());
    EXPECT_EQ(sortedKeys(*created.result), QStringList({"cleanup", "operation", "status", "tab", "tabID"}));
    EXPECT_EQ(created.result->value("tab").toObject().value("directory").toString(), folder);
    EXPECT_EQ(spanResults(), QStringList({"succeeded"}));
    EXPECT_EQ(lastSpan().value("target.tab.id"), Uuid::format(made->id()));

    // These are whole JSON values, quotes included, so the placeholder below has no quotes around
    // it. An empty string, spaces and null all mean that there is no override, not an override
    // with empty text.
    for (const char* blank : {"\"\"", "\"   \"", "null"}) {
        SCOPED_TRACE(blank);
        const CallOutcome noOverride = call(
            "tabs_create",
            QStringLiteral("{\"name\":\"Api\",\"directory\":\"%1\",\"baseBranch\":%2}").arg(folder, blank).toUtf8());
        ASSERT_TRUE(noOverride.result) << noOverride.message().toStdString();
        EXPECT_FALSE(appState.tabs().last()->baseBranchOverride());
    }
    // A base branch git could read as an option is refused before anything changes.
    const qsizetype before = appState.tabs().size();
    const CallOutcome option = call(
        "tabs_create",
        QStringLiteral("{\"name\":\"Api\",\"directory\":\"%1\",\"baseBranch\":\" --upload-pack=x\"}").arg(folder).toUtf8());
    ASSERT_TRUE(option.error);
    EXPECT_EQ(option.error->kind, Kind::InvalidParams);
    // The count is taken just before the call, because the tabs made above are still there.
    EXPECT_EQ(appState.tabs().size(), before);
}

TEST_F(AgentControlWorkspaceToolsTest, FocusingATabStaysWithinTheCallersTab)
{
    // A caller with tab scope may not focus another tab. The active tab is checked afterwards to
    // show that the refusal came before the switch.
    const CallOutcome outside = call("tabs_focus", "{\"tabID\":" + quoted(otherTab->id()) + "}", AgentControlScope::Tab);
    ASSERT_TRUE(outside.error);
    EXPECT_EQ(outside.error->kind, Kind::InvalidRequest);
    EXPECT_EQ(outside.message(), QStringLiteral("tabs_focus target is outside scope"));
    EXPECT_EQ(appState.activeTabID(), std::optional<QUuid>(tab->id()));

    const CallOutcome notATab = call("tabs_focus", R"({"tabID":"not-a-uuid"})", AgentControlScope::Tab);
    ASSERT_TRUE(notATab.error);
    // Text that is no UUID names no tab, so the answer is "not found" and not "outside scope",
    // even for a caller with limited scope.
    EXPECT_EQ(notATab.message(), QStringLiteral("Tab was not found"));

    const CallOutcome focused = call("tabs_focus", "{\"tabID\":" + quoted(otherTab->id()) + "}");
    ASSERT_TRUE(focused.result) << focused.message().toStdString();
    EXPECT_EQ(appState.activeTabID(), std::optional<QUuid>(otherTab->id()));
    EXPECT_EQ(focused.result->value("activeTabID").toString(), Uuid::format(otherTab->id()));
    // Focusing a tab also makes one of its panes active. Other has the single pane Foreign, so
    // that is the one expected.
    EXPECT_EQ(focused.result->value("activePaneID").toString(), Uuid::format(foreignPane->id()));
    EXPECT_EQ(sortedKeys(*focused.result),
              QStringList({"activePaneID", "activeTabID", "cleanup", "operation", "status", "tab", "tabID"}));
    // A pane caller sees only its own pane in the tab's snapshot.
    const CallOutcome own = call("tabs_focus", "{\"tabID\":" + quoted(tab->id()) + "}", AgentControlScope::Pane);
    ASSERT_TRUE(own.result) << own.message().toStdString();
    EXPECT_EQ(own.result->value("tab").toObject().value("panes").toArray().size(), 1);
}

TEST_F(AgentControlWorkspaceToolsTest, PaneToolsReachOnlyPanesWithinTheCallersScope)
{
    // Restarting needs a terminal controller, and without one panes_restart would fail for the
    // wrong reason in the loop below.
    ownPane->installTerminalController(std::make_shared<TerminalController>());
    siblingPane->installTerminalController(std::make_shared<TerminalController>());
    struct Row {
        const char* tool;
        // Further JSON members, each starting with a comma, because the text follows the pane id
        // directly.
        const char* extra;
    };
    // Deleting has to come last: each round ends by using the tool on Own with success, so the
    // pane must survive until the other tools are done.
    const Row tools[] = {
        {"panes_focus", ""}, {"panes_restart", ""}, {"panes_reorder", ",\"destinationIndex\":0"}, {"panes_delete", ""}};
    for (const Row& row : tools) {
        SCOPED_TRACE(row.tool);
        const QString tool = QLatin1String(row.tool);
        // Three refusals are tried: a sibling pane for a caller with pane scope, a pane of another
        // tab for a caller with tab scope, and an id that belongs to no pane. The first two exist
        // and are reported as outside scope, the third as not found.
        const CallOutcome sibling = call(tool, "{\"paneID\":" + quoted(siblingPane->id()) + row.extra + "}",
                                         AgentControlScope::Pane);
        ASSERT_TRUE(sibling.error);
        EXPECT_EQ(sibling.error->kind, Kind::InvalidRequest);
        EXPECT_EQ(sibling.message(), tool + QStringLiteral(" target is outside scope"));
        const CallOutcome foreign = call(tool, "{\"paneID\":" + quoted(foreignPane->id()) + row.extra + "}",
                                         AgentControlScope::Tab);
        ASSERT_TRUE(foreign.error);
        EXPECT_EQ(foreign.message(), tool + QStringLiteral(" target is outside scope"));
        const CallOutcome missing = call(tool, "{\"paneID\":" + quoted(Uuid::create()) + row.extra + "}");
        ASSERT_TRUE(missing.error);
        EXPECT_EQ(missing.message(), QStringLiteral("Pane was not found"));
        const CallOutcome own = call(tool, "{\"paneID\":" + quoted(ownPane->id()) + row.extra + "}",
                                     AgentControlScope::Pane);
        EXPECT_TRUE(own.result) << own.message().toStdString();
    }
    EXPECT_FALSE(tab->pane(ownPane->id()));
    // Sibling was named in a refused delete and must still be there, while Own was really removed
    // by the permitted one.
    EXPECT_TRUE(tab->pane(siblingPane->id()));
}

TEST_F(AgentControlWorkspaceToolsTest, FocusingAPaneSwitchesTabShowsItAloneAndClearsItsNotifications)
{
    // With this setting a tab switch shows all panes. The tool must still end with the requested
    // pane focused on its own, so its focus has to win over the behavior of the switch.
    appSettings.setFocusModeTabSwitchBehavior(FocusModeTabSwitchBehavior::ShowAllPanes);
    // A second pane in the other tab makes the choice visible: selecting the tab's existing pane
    // would not pass the checks below.
    const auto second = addPane(otherTab, QStringLiteral("Second"));
    PaneNotification entry;
    entry.id = Uuid::create();
    entry.paneID = second->id();
    entry.paneName = second->name();
    entry.tabID = otherTab->id();
    entry.tabName = otherTab->name();
    // The entry belongs to the pane about to be focused, so an empty list afterwards shows that
    // focusing removed it.
    appState.setNotifications({entry});
    foreignPane->bindNotifications(&appState, false);
    second->bindNotifications(&appState, false);

    resetSpans();
    const CallOutcome outcome = call("panes_focus", "{\"paneID\":" + quoted(second->id()) + "}");
    ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
    EXPECT_EQ(appState.activeTabID(), std::optional<QUuid>(otherTab->id()));
    EXPECT_EQ(appState.activePaneID(), std::optional<QUuid>(second->id()));
    EXPECT_EQ(otherTab->focusedPaneID(), std::optional<QUuid>(second->id()));
    EXPECT_EQ(otherTab->lastActivePaneID(), std::optional<QUuid>(second->id()));
    EXPECT_TRUE(appState.notifications().isEmpty());
    // Clearing works on two levels: the list inside the application and the notifications already
    // delivered by the system, which are withdrawn by pane id.
    EXPECT_TRUE(doubles.notifications->calls.contains("removeDelivered " + Uuid::format(second->id())));
    EXPECT_EQ(outcome.result->value("focusedPaneID").toString(), Uuid::format(second->id()));
    EXPECT_EQ(sortedKeys(*outcome.result), QStringList({"activePaneID", "activeTabID", "cleanup", "focusedPaneID",
                                                        "operation", "pane", "paneID", "status", "tabID"}));
    EXPECT_EQ(lastSpan().value("target.pane.id"), Uuid::format(second->id()));
    EXPECT_EQ(lastSpan().value("target.tab.id"), Uuid::format(otherTab->id()));
}

TEST_F(AgentControlWorkspaceToolsTest, RestartNeedsAControllerAndReportsARestartThatDidNotHappen)
{
    const QByteArray own = "{\"paneID\":" + quoted(ownPane->id()) + "}";
    // No controller is installed yet, so the request is refused as coming too early, and the kind
    // differs from that of a restart that was tried and did not happen.
    const CallOutcome loading = call("panes_restart", own);
    ASSERT_TRUE(loading.error);
    EXPECT_EQ(loading.error->kind, Kind::InvalidRequest);
    EXPECT_EQ(loading.message(), QStringLiteral("Pane is not ready to restart"));

    ownPane->installTerminalController(std::make_shared<TerminalController>());
    // A pane marked as restarting does not start again. The tool must notice that and report an
    // error instead of success, and it must not save the session.
    ownPane->setIsRestarting(true);
    const int saves = doubles.sessionSaver->saves();
    const CallOutcome busy = call("panes_restart", own);
    ASSERT_TRUE(busy.error);
    EXPECT_EQ(busy.error->kind, Kind::InternalError);
    EXPECT_EQ(busy.message(), QStringLiteral("Pane restart did not complete"));
    EXPECT_EQ(doubles.sessionSaver->saves(), saves);

    ownPane->setIsRestarting(false);
    const QUuid token = ownPane->restartToken();
    const CallOutcome restarted = call("panes_restart", own);
    ASSERT_TRUE(restarted.result) << restarted.message().toStdString();
    // A changed token is the sign that a restart took place, so it is read just before the call
    // and compared after it.
    EXPECT_NE(ownPane->restartToken(), token);
    // The baseline dates from before the busy attempt, so exactly one save covers both calls.
    EXPECT_EQ(doubles.sessionSaver->saves(), saves + 1);
    EXPECT_EQ(sortedKeys(*restarted.result), QStringList({"cleanup", "operation", "pane", "paneID", "status", "tabID"}));
}

TEST_F(AgentControlWorkspaceToolsTest, DeletingWithoutManagedWorktreesIgnoresCleanupAndReportsTheNewSelection)
{
    // Even with the setting that asks about cleanup, a pane without a managed worktree has nothing
    // to ask about. The cleanup text "whatever" is therefore not rejected, and the cleanup list
    // stays empty.
    appSettings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Ask);
    appState.setActivePaneID(ownPane->id());
    const CallOutcome pane =
        call("panes_delete", "{\"paneID\":" + quoted(siblingPane->id()) + ",\"cleanup\":\"whatever\"}");
    ASSERT_TRUE(pane.result) << pane.message().toStdString();
    EXPECT_EQ(pane.result->value("status").toString(), QStringLiteral("succeeded"));
    EXPECT_EQ(pane.result->value("cleanup").toArray().size(), 0);
    EXPECT_EQ(sortedKeys(*pane.result), QStringList({"cleanup", "operation", "paneID", "status", "tabID"}));
    // Deleting a pane also has to revoke its credential, so it cannot be used after the pane is
    // gone.
    EXPECT_TRUE(doubles.credentials->revoked.contains(siblingPane->id()));

    resetSpans();
    const CallOutcome closed = call("tabs_delete", "{\"tabID\":" + quoted(tab->id()) + "}");
    ASSERT_TRUE(closed.result) << closed.message().toStdString();
    EXPECT_EQ(closed.result->value("status").toString(), QStringLiteral("succeeded"));
    EXPECT_EQ(appState.tabs().size(), 1);
    // Main was the active tab, so closing it moves the selection to the remaining tab and its
    // pane, and the reply names the new selection.
    EXPECT_EQ(closed.result->value("activeTabID").toString(), Uuid::format(otherTab->id()));
    EXPECT_EQ(closed.result->value("activePaneID").toString(), Uuid::format(foreignPane->id()));
    EXPECT_EQ(spanResults(), QStringList({"succeeded"}));

    // The last tab: nothing is active afterwards, and the result says nothing about it.
    const CallOutcome last = call("tabs_delete", "{\"tabID\":" + quoted(otherTab->id()) + "}");
    ASSERT_TRUE(last.result) << last.message().toStdString();
    // With no tab left, the keys for the active tab and pane are missing from the reply instead of
    // being null.
    EXPECT_EQ(sortedKeys(*last.result), QStringList({"cleanup", "operation", "status", "tabID"}));
}

} // namespace
} // namespace zenquil::routertest
