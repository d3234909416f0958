/*
 * Checks how a tab manages its panes: entering and leaving focus mode, reordering, removal, change
 * signals and the path of a worktree folder. The focus tests compare the tab's state with the
 * events recorded by the workspace doubles, clearing the record between steps so that each
 * comparison covers one step. The other tests count signals or compare pane names in order. The
 * tab shares ownership of its panes, so tests can hold on to one after it has left.
 */
#include "Workspace/Tab.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;
using testing::ScopedWorkspaceDoubles;
using Event = TracingService::RecordedEvent;

// Builds the complete expected event, so comparing whole lists checks each attribute as well as
// the number and order of events.
Event focusEvent(const Tab& tab, const Pane& pane, const QString& state, const QString& reason)
{
    return Event{QStringLiteral("pane.focus_mode.changed"),
                 {{"pane.id", Uuid::format(pane.id())},
                  {"pane.name", pane.name()},
                  {"tab.id", Uuid::format(tab.id())},
                  {"tab.name", tab.name()},
                  {"state", state},
                  {"reason", reason}}};
}

// The doubles are declared first, so recording is set up before the tab exists. Two panes are the
// minimum for focus mode.
class TabFocusTest : public ::testing::Test {
protected:
    ScopedWorkspaceDoubles doubles;
    std::shared_ptr<Tab> tab = makeTab("backend");
    std::shared_ptr<Pane> a = addPane(tab, "A");
    std::shared_ptr<Pane> b = addPane(tab, "B");
};

TEST_F(TabFocusTest, EnteringFocusModeNeedsTwoPanesAndAPaneOfTheTab)
{
    const std::shared_ptr<Tab> single = makeTab("single");
    const std::shared_ptr<Pane> only = addPane(single, "only");
    // The temporary tab ends with this statement, while the pane lives on through the variable.
    // All that matters is that its id is unknown to the tab under test.
    const std::shared_ptr<Pane> stranger = addPane(makeTab("other"), "stranger");
    QSignalSpy spy(tab.get(), &Tab::focusedPaneIDChanged);

    single->setFocusedPane(only->id(), "context_menu");
    EXPECT_FALSE(single->focusedPaneID());
    tab->setFocusedPane(stranger->id(), "context_menu");
    EXPECT_FALSE(tab->focusedPaneID());
    // Both refused requests leave no trace in the record, just as they leave the focus unset.
    EXPECT_TRUE(doubles.events().isEmpty());

    tab->setFocusedPane(a->id(), "context_menu");
    EXPECT_EQ(tab->focusedPaneID(), a->id());
    tab->setFocusedPane(a->id(), "context_menu"); // already focused
    tab->setFocusedPane(b->id(), "header_double_click");
    EXPECT_EQ(tab->focusedPaneID(), b->id());
    // Three accepted calls give two signals, because focusing A a second time changes nothing.
    EXPECT_EQ(spy.count(), 2);
    // Switching panes records only the new focus, never a grid step in between.
    EXPECT_EQ(doubles.events(), QList<Event>({focusEvent(*tab, *a, "focused", "context_menu"),
                                              focusEvent(*tab, *b, "focused", "header_double_click")}));
    // Selection is the caller's business.
    EXPECT_FALSE(tab->lastActivePaneID());
}

TEST_F(TabFocusTest, LeavingFocusModeRecordsOnlyForAPaneStillInTheTab)
{
    tab->setFocusedPane(std::nullopt, "header_button"); // already in the grid
    EXPECT_TRUE(doubles.events().isEmpty());

    tab->setFocusedPane(a->id(), "context_menu");
    // Drops the event for entering, so that the list compared below holds only the one for
    // leaving.
    doubles.clearEvents();
    tab->setFocusedPane(std::nullopt, "header_button");
    EXPECT_FALSE(tab->focusedPaneID());
    // The event names the pane that had the focus, although the call itself passes none.
    EXPECT_EQ(doubles.events(), QList<Event>({focusEvent(*tab, *a, "grid", "header_button")}));

    // The focused pane left the tab without going through focus: cleared, nothing recorded.
    tab->setFocusedPane(b->id(), "context_menu");
    doubles.clearEvents();
    tab->removePane(b->id());
    tab->setFocusedPane(std::nullopt, "focused_pane_closed");
    EXPECT_FALSE(tab->focusedPaneID());
    EXPECT_TRUE(doubles.events().isEmpty());
}

TEST_F(TabFocusTest, ReasonIsCutToSixtyFourCharacters)
{
    struct Case {
        const char* name;
        QString reason;
        QString recorded;
    };
    // Plain letters take one code unit each, so here a cut at 64 characters is the same as
    // left(64).
    const QString seventy = QString(70, QLatin1Char('r'));
    // "e" with a combining acute accent is one character of two code units.
    const QString accented = QString(63, QLatin1Char('x')) + QStringLiteral("e\u0301") + QStringLiteral("tail");
    // This emoji lies outside the basic plane and takes two code units in a QString. The expected
    // text has 64 characters but 65 code units, and a cut by code units would leave half a
    // surrogate pair at the end.
    const QString emoji = QString(63, QLatin1Char('x')) + QStringLiteral("\U0001F600") + QStringLiteral("tail");
    const std::vector<Case> cases = {
        {"seventy", seventy, seventy.left(64)},
        {"exactly sixty-four", QString(64, QLatin1Char('s')), QString(64, QLatin1Char('s'))},
        {"short", "tab_switched", "tab_switched"},
        {"empty", "", ""},
        {"combining mark kept whole", accented, QString(63, QLatin1Char('x')) + QStringLiteral("e\u0301")},
        {"surrogate pair kept whole", emoji, QString(63, QLatin1Char('x')) + QStringLiteral("\U0001F600")},
    };
    for (const Case& c : cases) {
        doubles.clearEvents();
        // Entering and leaving each record the reason, so both events are checked for the cut.
        // Leaving also puts the tab back in the grid, which makes the next row's entry a real
        // change again.
        tab->setFocusedPane(a->id(), c.reason);
        tab->setFocusedPane(std::nullopt, c.reason);
        const QList<Event> events = doubles.events();
        // ASSERT stops before the indexing below if an event is missing.
        ASSERT_EQ(events.size(), 2) << c.name;
        EXPECT_EQ(events[0].attributes.value("reason"), c.recorded) << c.name;
        EXPECT_EQ(events[1].attributes.value("reason"), c.recorded) << c.name;
    }
}

// Lists the names in the tab's own order, which makes a reordering easy to compare.
QStringList namesOf(const Tab& tab)
{
    QStringList names;
    for (const std::shared_ptr<Pane>& pane : tab.panes())
        names << pane->name();
    return names;
}

TEST(TabTest, MovePaneReordersAndIgnoresOffsetsOutOfRange)
{
    struct Case {
        const char* name;
        QList<qsizetype> from;
        // An insertion point in the order before the move, from 0 to the number of panes
        // inclusive. Moving offset 0 to 3 puts A behind C and gives B, C, A.
        qsizetype to;
        QStringList expected;
        bool notifies = true; // a valid move is a change even when the order stays
    };
    const QStringList unchanged = {"A", "B", "C"};
    // Moved panes keep their order in the tab, not the order in which the offsets are given. For
    // {2, 0} to 2, A and C are taken out, only B stood before position 2 and stays there, and the
    // result is B, A, C. A single offset out of range rejects the whole move, so no pane moves and
    // no signal is sent.
    const std::vector<Case> cases = {
        {"first to end", {0}, 3, {"B", "C", "A"}},
        {"last to front", {2}, 0, {"C", "A", "B"}},
        {"middle before last", {1}, 2, {"A", "B", "C"}},
        {"two keep their order", {2, 0}, 2, {"B", "A", "C"}},
        {"repeated offset counts once", {0, 0}, 3, {"B", "C", "A"}},
        {"destination inside the moved set", {0, 1}, 1, {"A", "B", "C"}},
        {"negative source", {-1}, 0, unchanged, false},
        {"source past the end", {3}, 0, unchanged, false},
        {"one bad source spoils the move", {0, 7}, 3, unchanged, false},
        {"destination past the end", {0}, 4, unchanged, false},
        {"negative destination", {0}, -1, unchanged, false},
        {"nothing to move", {}, 0, unchanged, false},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Tab> tab = makeTab("t");
        for (const char* name : {"A", "B", "C"})
            addPane(tab, name);
        // Attached after the panes were added, so only the move is counted.
        QSignalSpy spy(tab.get(), &Tab::panesChanged);
        tab->movePane(c.from, c.to);
        EXPECT_EQ(namesOf(*tab), c.expected) << c.name;
        EXPECT_EQ(spy.count(), c.notifies ? 1 : 0) << c.name;
    }
}

TEST(TabTest, RemovedPaneStaysAliveForItsHolder)
{
    const std::shared_ptr<Tab> tab = makeTab("t");
    // A weak pointer watches the pane without keeping it alive. At this point the tab is what
    // holds it.
    const std::weak_ptr<Pane> a = addPane(tab, "A");
    addPane(tab, "B");
    const QUuid id = a.lock()->id();
    QSignalSpy spy(tab.get(), &Tab::panesChanged);

    // The tab hands its reference to the caller, who can still use the pane after it has left the
    // list.
    std::shared_ptr<Pane> removed = tab->removePane(id);
    ASSERT_TRUE(removed);
    EXPECT_EQ(namesOf(*tab), QStringList({"B"}));
    EXPECT_FALSE(tab->pane(id));
    EXPECT_FALSE(tab->removePane(id)); // unknown now: nothing
    // The second removal found nothing and sent no signal.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(a.expired());
    // The pane goes away with this last reference, which shows that the tab kept none behind.
    removed.reset();
    EXPECT_TRUE(a.expired());
}

TEST(TabTest, SettersNotifyOnlyOnChange)
{
    // Created with exactly the values that the first loop assigns, so that loop must not signal at
    // all.
    const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), "t", "/r", std::nullopt);
    QSignalSpy names(tab.get(), &Tab::nameChanged);
    QSignalSpy dirs(tab.get(), &Tab::directoryChanged);
    QSignalSpy branches(tab.get(), &Tab::baseBranchOverrideChanged);
    QSignalSpy remembered(tab.get(), &Tab::lastActivePaneIDChanged);
    const QUuid paneID = QUuid::createUuid();
    for (int round = 0; round < 2; ++round) {
        tab->setName("t");
        tab->setDirectory("/r");
        tab->setBaseBranchOverride(std::nullopt);
        tab->setLastActivePaneID(std::nullopt);
    }
    // The first round changes each property and the second repeats the same values, so each spy
    // ends at 1.
    for (int round = 0; round < 2; ++round) {
        tab->setName("u");
        tab->setDirectory("/r/"); // a different text is a different folder
        tab->setBaseBranchOverride(QStringLiteral("develop"));
        // This random id belongs to no pane of the tab, and the setter accepts it as a change all
        // the same.
        tab->setLastActivePaneID(paneID);
    }
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(dirs.count(), 1);
    EXPECT_EQ(branches.count(), 1);
    EXPECT_EQ(remembered.count(), 1);
}

TEST(TabTest, WorktreeFolderLiesUnderTheRepositoryRoot)
{
    struct Case {
        const char* root;
        const char* name;
        const char* expected;
    };
    // A trailing slash is not doubled, and the root "/" gives "/.zenquil" with a single slash. A
    // slash inside the name becomes a nested folder, and a space stays as it is, without escaping.
    const std::vector<Case> cases = {
        {"/src/app", "fix-1", "/src/app/.zenquil/worktrees/fix-1"},
        {"/src/app/", "fix-1", "/src/app/.zenquil/worktrees/fix-1"},
        {"/", "x", "/.zenquil/worktrees/x"},
        {"/src/app", "feature/a b", "/src/app/.zenquil/worktrees/feature/a b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tab::worktreeDirectoryURL(c.root, c.name).toStdString(), c.expected) << c.root << " " << c.name;
}

} // namespace
} // namespace zenquil
