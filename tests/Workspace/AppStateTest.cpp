/*
 * Exercises the workspace state that holds the tabs, the selected tab and pane and the list of
 * pane notifications. Plain setters such as setActivePaneID store a value and signal, while
 * switchToTab, setActivePane and focusPane do more: between them they remember panes per tab,
 * leave focus mode, clear notifications and ask for a save. Those side effects go to the scoped
 * doubles, whose recorded events, calls and saves the tests compare. The doubles collect over a
 * whole test, so clearEvents separates the setup from the call under test.
 */
#include "Workspace/AppState.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::addPane;
using testing::FakeCursorWatcher;
using testing::FakeStatusMonitor;
using testing::makeTab;
using testing::ScopedWorkspaceDoubles;
using Behavior = FocusModeTabSwitchBehavior;
using Event = TracingService::RecordedEvent;

QStringList eventNames(const QList<Event>& events)
{
    QStringList names;
    for (const Event& e : events)
        names << e.name;
    return names;
}

// Tabs A (panes A1, A2, A3) and B (panes B1, B2), A selected with A2 active.
class AppStateTest : public ::testing::Test {
public:
    // Members are built in declaration order before this body runs, so both tabs already have
    // their panes here. The selection goes in through the plain setters, which leaves the saver
    // and the notification double untouched.
    AppStateTest()
    {
        state.setTabs({tabA, tabB});
        state.setActiveTabID(tabA->id());
        state.setActivePaneID(a2->id());
        doubles.clearEvents();
    }

    PaneNotification attentionFor(const Pane& pane, const Tab& tab, const char* reason)
    {
        return PaneNotification::attention(pane.id(), pane.name(), tab.id(), tab.name(), false,
                                           PaneAttentionEvent(PaneAttentionEvent::Source::RawBell, QString::fromUtf8(reason)));
    }

    QStringList reasons() const
    {
        QStringList out;
        for (const PaneNotification& n : state.notifications())
            out << n.displayReason();
        return out;
    }

    // Declared first, so the doubles are in place before state is built and are still there when
    // state is destroyed.
    ScopedWorkspaceDoubles doubles;
    AppState state;
    std::shared_ptr<Tab> tabA = makeTab("A");
    std::shared_ptr<Pane> a1 = addPane(tabA, "A1");
    std::shared_ptr<Pane> a2 = addPane(tabA, "A2");
    std::shared_ptr<Pane> a3 = addPane(tabA, "A3");
    std::shared_ptr<Tab> tabB = makeTab("B");
    std::shared_ptr<Pane> b1 = addPane(tabB, "B1");
    std::shared_ptr<Pane> b2 = addPane(tabB, "B2");
};

TEST(AppStateEmptyTest, StartsWithNothingSelected)
{
    AppState state;
    EXPECT_TRUE(state.tabs().isEmpty());
    EXPECT_FALSE(state.activeTabID());
    EXPECT_FALSE(state.activePaneID());
    EXPECT_TRUE(state.notifications().isEmpty());
    EXPECT_FALSE(state.activeTab());
    EXPECT_FALSE(state.activePane());
}

TEST_F(AppStateTest, ActivePaneMustBelongToTheActiveTab)
{
    EXPECT_EQ(state.activePane(), a2);
    // The setter takes a pane of B without complaint while A is active. The check lies in the
    // lookup: activePane() gives null for a foreign ID instead of a pane from the wrong tab.
    state.setActivePaneID(b1->id());
    EXPECT_EQ(state.activeTab(), tabA);
    EXPECT_FALSE(state.activePane());
    state.setActiveTabID(QUuid::createUuid());
    EXPECT_FALSE(state.activeTab());
    EXPECT_FALSE(state.activePane());
}

TEST_F(AppStateTest, SelectionNotifiesOnlyOnChangeWhileListsAlwaysNotify)
{
    QSignalSpy tabSpy(&state, &AppState::activeTabIDChanged);
    QSignalSpy paneSpy(&state, &AppState::activePaneIDChanged);
    QSignalSpy tabsSpy(&state, &AppState::tabsChanged);
    QSignalSpy notificationsSpy(&state, &AppState::notificationsChanged);

    state.setActiveTabID(tabA->id());
    state.setActivePaneID(a2->id());
    EXPECT_EQ(tabSpy.count(), 0);
    EXPECT_EQ(paneSpy.count(), 0);
    state.setActivePaneID(std::nullopt);
    state.setActivePaneID(std::nullopt);
    EXPECT_EQ(paneSpy.count(), 1);

    state.setTabs(state.tabs());
    state.setNotifications(state.notifications());
    EXPECT_EQ(tabsSpy.count(), 1);
    EXPECT_EQ(notificationsSpy.count(), 1);
}

TEST_F(AppStateTest, SwitchingTabsRemembersTheLeftPaneAndPicksTheShownPane)
{
    // Each row prepares tab B in its own way and names the pane that must become active on
    // entering it. The order of choice is the focused pane, then the remembered one, then the
    // first in the tab, then none.
    struct Case {
        const char* name;
        Behavior behavior;
        std::function<void(AppStateTest&)> prepareB;
        std::function<std::optional<QUuid>(AppStateTest&)> expectedActive;
    };
    const std::vector<Case> cases = {
        {"focused pane first", Behavior::RememberFocus,
         [](AppStateTest& t) {
             // Both hints are set and disagree, so B2 as the result shows that focus wins over the
             // remembered B1.
             t.tabB->setFocusedPane(t.b2->id(), "context_menu");
             t.tabB->setLastActivePaneID(t.b1->id());
         },
         [](AppStateTest& t) { return std::optional(t.b2->id()); }},
        {"then the remembered pane", Behavior::RememberFocus,
         [](AppStateTest& t) { t.tabB->setLastActivePaneID(t.b2->id()); },
         [](AppStateTest& t) { return std::optional(t.b2->id()); }},
        {"remembered pane closed: first pane", Behavior::RememberFocus,
         [](AppStateTest& t) {
             t.tabB->setLastActivePaneID(t.b2->id());
             t.tabB->removePane(t.b2->id());
         },
         [](AppStateTest& t) { return std::optional(t.b1->id()); }},
        {"tab without panes: none", Behavior::ShowAllPanes,
         [](AppStateTest& t) {
             t.tabB->removePane(t.b1->id());
             t.tabB->removePane(t.b2->id());
         },
         [](AppStateTest&) { return std::optional<QUuid>(); }},
    };
    for (const Case& c : cases) {
        AppStateTest& t = *this;
        // A fresh workspace per case: A in focus mode on A2, which is active.
        tabB = makeTab("B");
        b1 = addPane(tabB, "B1");
        b2 = addPane(tabB, "B2");
        state.setTabs({tabA, tabB});
        state.setActiveTabID(tabA->id());
        state.setActivePaneID(a2->id());
        // A is carried over from row to row, and rows differ in whether they leave it in focus
        // mode. Clearing first and then focusing A2 gives each row the same start.
        tabA->setFocusedPane(std::nullopt, "reset");
        tabA->setFocusedPane(a2->id(), "context_menu");
        c.prepareB(t);
        const std::optional<QUuid> bFocus = tabB->focusedPaneID();
        const std::optional<QUuid> bRemembered = tabB->lastActivePaneID();
        doubles.clearEvents();

        state.switchToTab(tabB->id(), c.behavior);

        EXPECT_EQ(state.activeTab(), tabB) << c.name;
        EXPECT_EQ(state.activePaneID(), c.expectedActive(t)) << c.name;
        EXPECT_EQ(tabA->lastActivePaneID(), a2->id()) << c.name;
        if (c.behavior == Behavior::RememberFocus) {
            EXPECT_EQ(tabA->focusedPaneID(), a2->id()) << c.name;
            EXPECT_TRUE(doubles.events().isEmpty()) << c.name;
        } else {
            EXPECT_FALSE(tabA->focusedPaneID()) << c.name;
            ASSERT_EQ(doubles.events().size(), 1) << c.name;
            EXPECT_EQ(doubles.events()[0].name, "pane.focus_mode.changed") << c.name;
            EXPECT_EQ(doubles.events()[0].attributes.value("reason"), "tab_switched") << c.name;
            EXPECT_EQ(doubles.events()[0].attributes.value("tab.id"), Uuid::format(tabA->id())) << c.name;
        }
        // The entered tab's own focus and memory are untouched, and nothing is cleared or saved.
        EXPECT_EQ(tabB->focusedPaneID(), bFocus) << c.name;
        EXPECT_EQ(tabB->lastActivePaneID(), bRemembered) << c.name;
        EXPECT_EQ(doubles.sessionSaver->saves(), 0) << c.name;
        EXPECT_TRUE(doubles.notifications->calls.isEmpty()) << c.name;
    }
}

// The behaviour applies to the tab being left. B keeps its focus on B2, and so B2 becomes active
// although B1 is the first pane.
TEST_F(AppStateTest, ShowAllPanesKeepsTheOtherTabsFocusMode)
{
    tabB->setFocusedPane(b2->id(), "context_menu");
    state.switchToTab(tabB->id(), Behavior::ShowAllPanes);
    EXPECT_EQ(tabB->focusedPaneID(), b2->id());
    EXPECT_EQ(state.activePaneID(), b2->id());
}

// A is both the tab left and the tab entered. Its focus on A3 is dropped and A2, which was active,
// stays so; if the old focus still counted in the choice, A3 would win.
TEST_F(AppStateTest, SwitchingToTheActiveTabWithShowAllPanesLeavesFocusAndKeepsThePane)
{
    tabA->setFocusedPane(a3->id(), "context_menu");
    state.switchToTab(tabA->id(), Behavior::ShowAllPanes);
    EXPECT_FALSE(tabA->focusedPaneID());
    EXPECT_EQ(state.activePaneID(), a2->id());
}

// An unknown ID is stored as it is instead of being refused, so activeTab() and the active pane
// are empty afterwards. The tab left still gets its memory, which means that part doesn't depend
// on finding the new tab.
TEST_F(AppStateTest, SwitchingToAnUnknownTabSelectsNothing)
{
    const QUuid unknown = QUuid::createUuid();
    state.switchToTab(unknown, Behavior::RememberFocus);
    EXPECT_EQ(state.activeTabID(), unknown);
    EXPECT_FALSE(state.activeTab());
    EXPECT_FALSE(state.activePaneID());
    EXPECT_EQ(tabA->lastActivePaneID(), a2->id());
}

// Unlike setActivePaneID, setActivePane also stores the pane as the tab's remembered one and
// clears its notifications. A1 has two entries around one of B1, and both must go while the other
// stays.
TEST_F(AppStateTest, SetActivePaneClearsThatPanesNotificationsOnly)
{
    state.setNotifications({attentionFor(*a1, *tabA, "one"), attentionFor(*b1, *tabB, "other"),
                            attentionFor(*a1, *tabA, "two")});
    state.setActivePane(a1->id());

    EXPECT_EQ(state.activePaneID(), a1->id());
    EXPECT_EQ(tabA->lastActivePaneID(), a1->id());
    EXPECT_EQ(reasons(), QStringList({"other"}));
    const QString id = Uuid::format(a1->id());
    EXPECT_EQ(doubles.notifications->calls,
              QStringList({"forgetOutstanding " + id, "removeDelivered " + id, "removeDelivered " + id}));
    EXPECT_EQ(doubles.sessionSaver->saves(), 1);
    // The saver sees the list after the removal: of three entries, "other" is the one left in it.
    // Saving before the removal would store the cleared entries again.
    EXPECT_EQ(doubles.sessionSaver->savedNotifications.last().size(), 1);
    EXPECT_EQ(doubles.events(), QList<Event>({Event{"pane.notification.cleared",
                                                    {{"pane.name", "A1"}, {"tab.name", "A"}, {"reason", "cleared"}}}}));
}

TEST_F(AppStateTest, SetActivePaneWithNoIdForgetsTheRememberedPaneAndClearsNothing)
{
    tabA->setLastActivePaneID(a2->id());
    state.setNotifications({attentionFor(*a2, *tabA, "keep")});
    state.setActivePane(std::nullopt);
    EXPECT_FALSE(state.activePaneID());
    EXPECT_FALSE(tabA->lastActivePaneID());
    EXPECT_EQ(reasons(), QStringList({"keep"}));
    EXPECT_TRUE(doubles.notifications->calls.isEmpty());
    EXPECT_EQ(doubles.sessionSaver->saves(), 0);
}

// The clearing doesn't stop when the list has nothing for the pane: outstanding and delivered
// banners are still dealt with and a save follows. The event is left out, since no entry was
// removed.
TEST_F(AppStateTest, ClearingAPaneWithoutEntriesStillSavesAndRemovesBanners)
{
    state.setNotifications({attentionFor(*b1, *tabB, "other")});
    QSignalSpy spy(&state, &AppState::notificationsChanged);
    state.clearNotification(a1->id());
    EXPECT_EQ(reasons(), QStringList({"other"}));
    EXPECT_TRUE(doubles.events().isEmpty());
    const QString id = Uuid::format(a1->id());
    EXPECT_EQ(doubles.notifications->calls, QStringList({"forgetOutstanding " + id, "removeDelivered " + id}));
    EXPECT_EQ(doubles.sessionSaver->saves(), 1);
}

// The target B2 is neither active nor B's focused pane, so both tabs have to leave focus mode for
// the grid to show it. Activating it then has effects like those of setActivePane: it is
// remembered in B and its notification is cleared.
TEST_F(AppStateTest, FocusPaneShowsTheGridOfBothTabsAndActivatesThePane)
{
    tabA->setFocusedPane(a2->id(), "context_menu");
    tabB->setFocusedPane(b1->id(), "context_menu");
    state.setNotifications({attentionFor(*b2, *tabB, "bell"), attentionFor(*a1, *tabA, "stay")});
    doubles.clearEvents();

    state.focusPane(tabB->id(), b2->id());

    EXPECT_FALSE(tabA->focusedPaneID());
    EXPECT_FALSE(tabB->focusedPaneID());
    EXPECT_EQ(state.activeTab(), tabB);
    EXPECT_EQ(state.activePane(), b2);
    EXPECT_EQ(tabB->lastActivePaneID(), b2->id());
    EXPECT_EQ(tabA->lastActivePaneID(), a2->id());
    EXPECT_EQ(reasons(), QStringList({"stay"}));

    const QList<Event> events = doubles.events();
    // The events below are read by index, so this order matters: the tab left, the tab entered,
    // the activation, then the clearing.
    EXPECT_EQ(eventNames(events), QStringList({"pane.focus_mode.changed", "pane.focus_mode.changed", "pane.activated",
                                               "pane.notification.cleared"}));
    EXPECT_EQ(events[0].attributes.value("tab.id"), Uuid::format(tabA->id()));
    EXPECT_EQ(events[0].attributes.value("reason"), "notification_navigation");
    EXPECT_EQ(events[1].attributes.value("tab.id"), Uuid::format(tabB->id()));
    EXPECT_EQ(events[1].attributes.value("reason"), "notification_navigation");
    EXPECT_EQ(events[2], (Event{"pane.activated",
                                {{"pane.id", Uuid::format(b2->id())},
                                 {"pane.name", "B2"},
                                 {"tab.id", Uuid::format(tabB->id())},
                                 {"tab.name", "B"}}}));
}

// The active tab leaves focus mode even for a bad target, so that one change and its event still
// happen. Nothing else does: selection, B's focus and saves stay as they were.
TEST_F(AppStateTest, FocusPaneWithUnknownIdsOnlyLeavesTheActiveTabsFocusMode)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"unknown tab", [&] { state.focusPane(QUuid::createUuid(), b1->id()); }},
        {"pane of another tab", [&] { state.focusPane(tabB->id(), a1->id()); }},
    };
    for (const auto& [name, call] : cases) {
        // Set again for each row, since the call before took A out of focus mode and a second call
        // would then have nothing to leave or record.
        tabA->setFocusedPane(a3->id(), "context_menu");
        tabB->setFocusedPane(b2->id(), "context_menu");
        doubles.clearEvents();
        call();
        EXPECT_FALSE(tabA->focusedPaneID()) << name;
        EXPECT_EQ(tabB->focusedPaneID(), b2->id()) << name;
        EXPECT_EQ(state.activeTab(), tabA) << name;
        EXPECT_EQ(state.activePaneID(), a2->id()) << name;
        EXPECT_EQ(eventNames(doubles.events()), QStringList({"pane.focus_mode.changed"})) << name;
        EXPECT_EQ(doubles.sessionSaver->saves(), 0) << name;
    }
}

TEST(AppStateCheckoutTest, CheckoutInUseComparesTabFoldersExactlyAndCheckoutsStandardised)
{
    // A pane uses a checkout when its tab's folder equals directory and the pane's folder equals
    // checkout. Without a folder of its own, the pane's folder is built from the tab's folder and
    // the pane's name: "/r" and "x" give "/r/.zenquil/worktrees/x".
    struct Case {
        const char* name;
        QString tabDirectory;
        QString paneName;
        std::optional<QString> paneFolder;
        bool excludePane;
        QString directory;
        QString checkout;
        bool expected;
    };
    // The tab folder is compared as text, so "/r/" doesn't match "/r". The checkout side is
    // cleaned up first on both ends: "/r/a/../b" and "/r/./c/../b" each become "/r/b".
    const std::vector<Case> cases = {
        {"managed folder by name", "/r", "x", std::nullopt, false, "/r", "/r/.zenquil/worktrees/x", true},
        {"excluded pane", "/r", "x", std::nullopt, true, "/r", "/r/.zenquil/worktrees/x", false},
        {"tab on another folder", "/other", "x", std::nullopt, false, "/r", "/r/.zenquil/worktrees/x", false},
        {"tab folder with a slash", "/r/", "x", std::nullopt, false, "/r", "/r/.zenquil/worktrees/x", false},
        {"own folder standardised", "/r", "p", QStringLiteral("/r/a/../b"), false, "/r", "/r/b", true},
        {"checkout standardised", "/r", "p", QStringLiteral("/r/b"), false, "/r", "/r/./c/../b", true},
        {"different checkout", "/r", "p", QStringLiteral("/r/b"), false, "/r", "/r/c", false},
    };
    for (const Case& c : cases) {
        AppState state;
        const std::shared_ptr<Tab> tab = makeTab("t", c.tabDirectory);
        const std::shared_ptr<Pane> pane = addPane(tab, c.paneName, Harness::Claude, c.paneFolder);
        addPane(tab, "unrelated", Harness::Claude, QStringLiteral("/elsewhere"));
        state.appendTab(tab);
        const std::optional<QUuid> excluded = c.excludePane ? std::optional(pane->id()) : std::nullopt;
        EXPECT_EQ(state.isCheckoutInUse(c.directory, c.checkout, excluded), c.expected) << c.name;
    }
}

TEST(AppStateCursorTest, CursorWatchersAreSwitchedOnlyForCursorProviders)
{
    ScopedWorkspaceDoubles doubles;
    AppState state;
    const auto log = std::make_shared<QStringList>();
    const std::shared_ptr<Tab> tab = makeTab("t");
    state.appendTab(tab);

    const auto expectRecorded = [&](bool enabled, const char* cursorPaneCount) {
        doubles.clearEvents();
        state.configureCursorAttentionWatchers(enabled);
        EXPECT_EQ(doubles.events(), QList<Event>({Event{"statusline.cursor.attention_setting.applied",
                                                        {{"enabled", enabled ? "true" : "false"},
                                                         {"cursor_pane_count", cursorPaneCount}}}}));
    };

    addPane(tab, "claude");
    expectRecorded(true, "0");
    addPane(tab, "loading", Harness::Cursor); // no monitor yet, still counted
    expectRecorded(false, "1");

    const auto cursorWatcher = std::make_shared<FakeCursorWatcher>();
    addPane(tab, "cursor", Harness::Cursor)
        ->installStatusLineMonitor(std::make_unique<FakeStatusMonitor>("c", log, Harness::Cursor, cursorWatcher));
    const auto otherProvider = std::make_shared<FakeCursorWatcher>();
    // A Claude pane whose monitor happens to offer a watcher is not a Cursor pane.
    addPane(tab, "not cursor", Harness::Claude)
        ->installStatusLineMonitor(std::make_unique<FakeStatusMonitor>("n", log, Harness::Claude, otherProvider));
    // A Cursor pane whose provider is of another kind.
    addPane(tab, "plain", Harness::Cursor)->installStatusLineMonitor(std::make_unique<FakeStatusMonitor>("p", log));

    // "loading", "cursor" and "plain" count, because the count goes by the pane's harness. Whether
    // a watcher was there to switch makes no difference to it.
    expectRecorded(true, "3");
    expectRecorded(false, "3");
    EXPECT_EQ(cursorWatcher->configured, QList<bool>({true, false}));
    EXPECT_TRUE(otherProvider->configured.isEmpty());
}

TEST_F(AppStateTest, TabPositionsFromOutsideAreBoundsChecked)
{
    EXPECT_EQ(state.tabAt(0), tabA);
    EXPECT_EQ(state.tabAt(1), tabB);
    EXPECT_FALSE(state.tabAt(2));
    EXPECT_FALSE(state.tabAt(-1));
    EXPECT_EQ(state.indexOfTab(tabB->id()), 1);
    EXPECT_FALSE(state.indexOfTab(QUuid::createUuid()));

    QSignalSpy spy(&state, &AppState::tabsChanged);
    // One bad position, source or target, makes the call do nothing, without a signal. With two
    // tabs the target 2 means the end, and 3 is refused.
    state.moveTabs({5}, 0);
    state.moveTabs({0}, 3);
    state.moveTabs({-1}, 0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(state.tabs(), QList<std::shared_ptr<Tab>>({tabA, tabB}));
    // The target is a gap in the list as it stands before the move: 2 is behind B, so A ends up
    // last.
    state.moveTabs({0}, 2);
    EXPECT_EQ(state.tabs(), QList<std::shared_ptr<Tab>>({tabB, tabA}));
    EXPECT_EQ(spy.count(), 1);
}

TEST(AppStateOwnershipTest, TheWorkspaceOwnsItsTabsAndTheirPanes)
{
    std::weak_ptr<Tab> tab;
    std::weak_ptr<Pane> pane;
    {
        // The local pointer made is declared after state and is released first, so at the closing
        // brace the state is the last owner. With its end, both weak pointers must expire.
        AppState state;
        const std::shared_ptr<Tab> made = makeTab("t");
        pane = addPane(made, "p");
        tab = made;
        state.appendTab(made);
        pane.lock()->setNotificationAppState(&state);
    }
    // The pane's back references never kept anything alive.
    EXPECT_TRUE(tab.expired());
    EXPECT_TRUE(pane.expired());

    const std::shared_ptr<Tab> made = makeTab("t");
    const std::shared_ptr<Pane> kept = addPane(made, "p");
    {
        AppState state;
        state.appendTab(made);
        kept->setNotificationAppState(&state);
    }
    // The pane must read null here. A plain pointer left over from the state would dangle, since
    // the pane is still alive.
    EXPECT_EQ(kept->notificationAppState(), nullptr);
}

} // namespace
} // namespace zenquil
