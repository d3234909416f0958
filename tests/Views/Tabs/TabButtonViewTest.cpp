/*
 * Checks what a tab button does to AppState when it is clicked, closed or used through its menu,
 * which texts it shows, and how its activity indicator follows notifications, pane processes and
 * status monitors. Where one button is enough, a TabButtonView is built directly on a fixture tab;
 * tests about lookup by object name or the removal of a button build a whole TabBarView. Tabs,
 * panes and settings are often changed after the button exists and read back at once, so it has to
 * update during the change. Only the end of a process is waited for.
 */
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/AppEvents.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"
#include "Views/Panes/ActivityIndicatorView.h"
#include "Views/Panes/PaneTestSupport.h"
#include "Views/Tabs/TabBarView.h"
#include "Views/Tabs/TabButtonView.h"
#include "support/TestDeadline.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace zenquil {
namespace {

using testing::ScopedTestHome;
using testing::ScopedWorkspaceDoubles;

// Ties the entry to its pane and tab by id and copies their names as they are now, so a later
// rename does not reach it. Callers vary only the priority and the kind.
PaneNotification notificationFor(const Pane& pane, const Tab& tab, bool isPriority,
                                 NotificationKind kind = NotificationKind::TerminalBell)
{
    PaneNotification entry;
    entry.id = Uuid::create();
    entry.paneID = pane.id();
    entry.paneName = pane.name();
    entry.tabID = tab.id();
    entry.tabName = tab.name();
    entry.isPriority = isPriority;
    entry.timestamp = Date::now();
    entry.kind = kind;
    return entry;
}

// The members are public because a case table further down holds lambdas that read them through a
// TabButtonViewTest reference. A test body belongs to a derived class, and C++ does not let that
// class reach protected members through a reference to the base.
class TabButtonViewTest : public ::testing::Test {
public:
    // "work" (two panes, active) and "docs" (one pane).
    void SetUp() override
    {
        work = testing::makeTab(QStringLiteral("work"), QStringLiteral("/src/work"));
        first = testing::addPane(work, QStringLiteral("first"));
        second = testing::addPane(work, QStringLiteral("second"));
        docs = testing::makeTab(QStringLiteral("docs"), QStringLiteral("/src/docs"));
        docsPane = testing::addPane(docs, QStringLiteral("writer"));
        appState.appendTab(work);
        appState.appendTab(docs);
        appState.setActiveTabID(work->id());
        appState.setActivePaneID(first->id());
    }

    // Declared ahead of appState and appSettings so that both are built after the home and the
    // doubles and destroyed before them.
    ScopedTestHome home;
    ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings appSettings;
    std::shared_ptr<Tab> work;
    std::shared_ptr<Pane> first;
    std::shared_ptr<Pane> second;
    std::shared_ptr<Tab> docs;
    std::shared_ptr<Pane> docsPane;
};

TEST_F(TabButtonViewTest, ClickSelectsTheTabWritingNothing)
{
    // Built for docs while work is active, so the click is a real switch and not a click on the
    // tab already shown.
    TabButtonView button(docs, appState, appSettings);
    ASSERT_EQ(button.mainArea()->objectName(), QStringLiteral("tab-button-docs"));
    EXPECT_FALSE(button.isActive());
    EXPECT_EQ(button.mainArea()->accessibleDescription(), QStringLiteral("inactive"));

    QTest::mouseClick(button.mainArea(), Qt::LeftButton);

    EXPECT_EQ(appState.activeTabID(), docs->id());
    // Selecting the tab must also move the active pane into it; otherwise the active pane would
    // still belong to work.
    EXPECT_EQ(appState.activePaneID(), docsPane->id());
    EXPECT_TRUE(button.isActive());
    EXPECT_EQ(button.mainArea()->accessibleDescription(), QStringLiteral("active"));
    // Choosing a tab is not a change to the session, so nothing is saved; the count also covers
    // the fixture's setup.
    EXPECT_EQ(doubles.sessionSaver->saves(), 0);
}

TEST_F(TabButtonViewTest, ClickOnTheActiveTabAppliesTheFocusModeSetting)
{
    struct Case {
        FocusModeTabSwitchBehavior behavior;
        std::optional<QString> focusedAfter; // pane name
        QString activeAfter;
    };
    // Both cases start with `second` focused. ShowAllPanes drops the focus and `first` is the
    // active pane; RememberFocus keeps the focus and makes `second` active.
    const std::vector<Case> cases = {
        {FocusModeTabSwitchBehavior::ShowAllPanes, std::nullopt, QStringLiteral("first")},
        {FocusModeTabSwitchBehavior::RememberFocus, QStringLiteral("second"), QStringLiteral("second")},
    };
    for (const Case& c : cases) {
        const QString label = focusModeTabSwitchBehaviorRawValue(c.behavior);
        // Clears the focus left by the case before, then makes `first` active and focuses
        // `second`, so both settings are tried from the same start. The tab is already active, so
        // the click tests the setting without a tab switch.
        work->setFocusedPane(std::nullopt, QStringLiteral("reset"));
        appState.setActivePaneID(first->id());
        work->setFocusedPane(second->id(), QStringLiteral("test"));
        appSettings.setFocusModeTabSwitchBehavior(c.behavior);
        TabButtonView button(work, appState, appSettings);

        QTest::mouseClick(button.mainArea(), Qt::LeftButton);

        const std::optional<QUuid> focused = work->focusedPaneID();
        EXPECT_EQ(focused ? std::optional<QString>(work->pane(*focused)->name()) : std::nullopt, c.focusedAfter)
            << label.toStdString();
        ASSERT_TRUE(appState.activePane()) << label.toStdString();
        EXPECT_EQ(appState.activePane()->name(), c.activeAfter) << label.toStdString();
        EXPECT_EQ(appState.activeTabID(), work->id());
    }
}

TEST_F(TabButtonViewTest, CloseButtonClosesTheTabAndTheBarDropsItsButton)
{
    // Uses the whole bar, since removing the closed tab's button is the bar's work and not the
    // button's.
    TabBarView bar(appState, appSettings);
    auto* close = bar.findChild<QToolButton*>(QStringLiteral("tab-close-work"));
    ASSERT_TRUE(close);

    QTest::mouseClick(close, Qt::LeftButton);

    EXPECT_EQ(appState.tabs().size(), 1);
    EXPECT_EQ(appState.activeTabID(), docs->id()) << "the remaining tab becomes active";
    EXPECT_EQ(appState.activePaneID(), docsPane->id());
    // Checked before any deferred deletion runs, so the old button must already be out of the
    // bar's children.
    EXPECT_FALSE(bar.findChild<QAbstractButton*>(QStringLiteral("tab-button-work")));
    EXPECT_GE(doubles.sessionSaver->saves(), 1) << "closing writes the session";
    // Objects passed to deleteLater() die only when their DeferredDelete event is delivered; a
    // null receiver delivers it for all of them. The count is then read once the closed button is
    // really gone, so a dangling entry in the bar's list could show up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.tabButtons().size(), 1);
}

TEST_F(TabButtonViewTest, ContextMenuOffersItsThreeActionsInOrder)
{
    TabButtonView button(docs, appState, appSettings);
    QMenu menu;
    button.populateContextMenu(menu);
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Create Tab", "Delete This Tab", "Create Pane"}));
}

TEST_F(TabButtonViewTest, ContextMenuActionsDoWhatTheySay)
{
    struct Case {
        QString action;
        int newTabs;
        int newPanes;
        bool docsStays;
        bool docsActive;
    };
    // The button belongs to docs while work is active. Only "Create Pane" makes docs active;
    // "Create Tab" leaves the selection alone, and deleting docs keeps work selected.
    const std::vector<Case> cases = {
        {QStringLiteral("Create Tab"), 1, 0, true, false},
        {QStringLiteral("Delete This Tab"), 0, 0, false, false},
        {QStringLiteral("Create Pane"), 0, 1, true, true},
    };
    for (const Case& c : cases) {
        // Deleting a tab in one case must not affect the next, so each one has its own state and
        // doubles.
        ScopedWorkspaceDoubles fresh;
        AppState state;
        auto tabA = testing::makeTab(QStringLiteral("work"));
        testing::addPane(tabA, QStringLiteral("a"));
        auto tabB = testing::makeTab(QStringLiteral("docs"));
        testing::addPane(tabB, QStringLiteral("b"));
        state.appendTab(tabA);
        state.appendTab(tabB);
        state.setActiveTabID(tabA->id());
        TabButtonView button(tabB, state, appSettings);
        QSignalSpy newTab(&AppEvents::shared(), &AppEvents::newTab);
        // The New Pane sheet opens for whichever tab is active when the request arrives.
        std::optional<QUuid> activeAtNewPane;
        int newPanes = 0;
        QMetaObject::Connection watch = QObject::connect(&AppEvents::shared(), &AppEvents::newPane, [&] {
            ++newPanes;
            // Read inside the handler, because after the trigger it would no longer be visible
            // whether docs became active before or after the request went out.
            activeAtNewPane = state.activeTabID();
        });

        QMenu menu;
        button.populateContextMenu(menu);
        // "Delete This Tab" takes docs out of the state while its button is still alive, so the
        // action must not depend on the tab remaining in the workspace once it returns.
        for (QAction* action : menu.actions()) {
            if (action->text() == c.action)
                action->trigger();
        }
        // The connection has no receiver object to end it, and its lambda holds references to
        // locals of this iteration. The shared AppEvents outlives them, so a later newPane signal
        // would write to variables that are gone.
        QObject::disconnect(watch);

        EXPECT_EQ(newTab.count(), c.newTabs) << c.action.toStdString();
        EXPECT_EQ(newPanes, c.newPanes) << c.action.toStdString();
        EXPECT_EQ(bool(state.tab(tabB->id())), c.docsStays) << c.action.toStdString();
        // Wrapped in an optional because the active tab id can be empty; an empty one simply
        // compares unequal.
        EXPECT_EQ(state.activeTabID() == std::optional<QUuid>(tabB->id()), c.docsActive) << c.action.toStdString();
        if (c.newPanes) {
            EXPECT_EQ(activeAtNewPane, tabB->id());
        }
    }
}

TEST_F(TabButtonViewTest, ShowsTheNameAndTheLastFolderComponent)
{
    struct Case {
        QString directory;
        QString shown;
    };
    // A trailing slash must not yield an empty name, so "/src/work/" still shows "work". The root
    // has no last component and is shown as "/".
    const std::vector<Case> cases = {
        {QStringLiteral("/src/work"), QStringLiteral("work")},
        {QStringLiteral("/src/work/"), QStringLiteral("work")},
        {QStringLiteral("/Users/me/My Project"), QStringLiteral("My Project")},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    TabButtonView button(work, appState, appSettings);
    // Collected once and used for every case, so the button has to change the text of its existing
    // labels; replacing them would leave these pointers dangling.
    const QList<QLabel*> labels = button.mainArea()->findChildren<QLabel*>();
    auto labelShowing = [&](const QString& text) {
        for (QLabel* label : labels) {
            if (label->text() == text)
                return label;
        }
        return static_cast<QLabel*>(nullptr);
    };
    EXPECT_TRUE(labelShowing(QStringLiteral("work")));
    for (const Case& c : cases) {
        // The tab and its folder are both called work at first. Renaming the tab makes sure that a
        // label reading "work" shows the folder.
        work->setName(QStringLiteral("renamed"));
        work->setDirectory(c.directory);
        EXPECT_TRUE(labelShowing(c.shown)) << c.directory.toStdString();
    }
}

TEST_F(TabButtonViewTest, IdentifiersFollowTheTabsNameNotItsId)
{
    TabBarView bar(appState, appSettings);
    // A name with markup goes into the object names unchanged, with no escaping, and both names
    // have to change when the tab is renamed.
    work->setName(QStringLiteral("<b>bold</b>"));
    EXPECT_TRUE(bar.findChild<QAbstractButton*>(QStringLiteral("tab-button-<b>bold</b>")));
    EXPECT_TRUE(bar.findChild<QToolButton*>(QStringLiteral("tab-close-<b>bold</b>")));
    EXPECT_FALSE(bar.findChild<QAbstractButton*>(QStringLiteral("tab-button-work")));
    // A label left at Qt's automatic format would detect the tags and draw the name in bold
    // instead of showing the characters.
    for (QLabel* label : bar.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "names are never markup";

    docs->setName(QStringLiteral("<b>bold</b>"));
    // Two tabs may share a name, and their buttons then share an object name, so looking a button
    // up by it does not single out one tab.
    EXPECT_EQ(bar.findChildren<QAbstractButton*>(QStringLiteral("tab-button-<b>bold</b>")).size(), 2);
}

TEST_F(TabButtonViewTest, ActivityAndPriorityFollowTheNotificationsOfTheTabsPanes)
{
    struct Case {
        const char* what;
        std::function<QList<PaneNotification>(TabButtonViewTest&)> notifications;
        PaneActivityState state;
        bool isPriority;
    };
    // Any entry for one of the tab's panes gives Waiting, whatever its kind, and entries for docs
    // count for nothing. In the last case the first entry has no priority and the second has, so
    // the whole list must be searched and not just its first match.
    const std::vector<Case> cases = {
        {"none", [](TabButtonViewTest&) { return QList<PaneNotification>{}; }, PaneActivityState::Idle, false},
        {"another tab's pane",
         [](TabButtonViewTest& t) { return QList<PaneNotification>{notificationFor(*t.docsPane, *t.docs, true)}; },
         PaneActivityState::Idle, false},
        {"one pane waiting",
         [](TabButtonViewTest& t) { return QList<PaneNotification>{notificationFor(*t.second, *t.work, false)}; },
         PaneActivityState::Waiting, false},
        {"a merged pull request counts too",
         [](TabButtonViewTest& t) {
             return QList<PaneNotification>{notificationFor(*t.first, *t.work, false, NotificationKind::PRMerged)};
         },
         PaneActivityState::Waiting, false},
        {"a later priority entry of any pane flags the tab",
         [](TabButtonViewTest& t) {
             return QList<PaneNotification>{notificationFor(*t.first, *t.work, false),
                                            notificationFor(*t.second, *t.work, true)};
         },
         PaneActivityState::Waiting, true},
    };
    TabButtonView button(work, appState, appSettings);
    for (const Case& c : cases) {
        appState.setNotifications(c.notifications(*this));
        EXPECT_EQ(button.activityState(), c.state) << c.what;
        EXPECT_EQ(button.isPriority(), c.isPriority) << c.what;
        const ActivityIndicatorView* indicator = button.activityIndicator();
        // The button and its indicator each report a state, so both are compared in case only one
        // of them was updated.
        EXPECT_EQ(indicator->state(), c.state) << c.what;
        EXPECT_EQ(indicator->isPriority(), c.isPriority) << c.what;
        EXPECT_EQ(indicator->prefix(), QStringLiteral("tab"));
        EXPECT_EQ(indicator->ownerName(), QStringLiteral("work"));
    }
}

TEST_F(TabButtonViewTest, IndicatorSwitchFollowsTheSettingWhileTheStateIsStillWorkedOut)
{
    appState.setNotifications({notificationFor(*first, *work, false)});
    TabButtonView button(work, appState, appSettings);
    // Switches off, on and off again, so both directions are tried on a live button. The state
    // must stay Waiting throughout, which means it is worked out even while the indicator is
    // disabled.
    for (bool enabled : {false, true, false}) {
        appSettings.setPaneActivityIndicatorsEnabled(enabled);
        EXPECT_EQ(button.activityIndicator()->indicatorEnabled(), enabled);
        EXPECT_EQ(button.activityIndicator()->state(), PaneActivityState::Waiting);
    }
    // The indicator carries the tab's name too, so a rename has to reach it as well as the labels.
    work->setName(QStringLiteral("renamed"));
    EXPECT_EQ(button.activityIndicator()->ownerName(), QStringLiteral("renamed"));
}

TEST_F(TabButtonViewTest, ActivityFollowsPanesAddedAfterTheButton)
{
    TabButtonView button(docs, appState, appSettings);
    // The pane joins after the button was built, so a list of panes taken once in the constructor
    // would miss it.
    auto late = testing::addPane(docs, QStringLiteral("late"));
    appState.setNotifications({notificationFor(*late, *docs, true)});
    EXPECT_EQ(button.activityState(), PaneActivityState::Waiting);
    EXPECT_TRUE(button.isPriority());
    // The test leaves the notification list alone here. The button has to go back to Idle because
    // the pane no longer belongs to its tab.
    docs->removePane(late->id());
    EXPECT_EQ(button.activityState(), PaneActivityState::Idle);
    EXPECT_FALSE(button.isPriority());
}

// The button listens to each pane's process and monitor, including ones installed after it
// was built; a stale connection leaves the indicator showing an old state.
TEST_F(TabButtonViewTest, ActivityFollowsProcessesAndMonitorsOfItsPanes)
{
    using Claude = PaneStatusMonitor::ClaudeLifecycle;
    using Cursor = PaneStatusMonitor::CursorLifecycle;
    using testing::ScriptedMonitor;

    const auto firstProcess = testing::runningController();
    const auto secondProcess = testing::runningController();
    // No child outlives the test, whichever assertion ends it.
    struct StopAtEnd {
        // Shared ownership keeps the controllers alive after a pane lets go of them. When the test
        // runs to its end, firstProcess has already been stopped once, so stopController() must
        // cope with a process that has ended.
        std::vector<std::shared_ptr<TerminalController>> processes;
        ~StopAtEnd()
        {
            for (const auto& process : processes)
                testing::stopController(process);
        }
    } stopAtEnd{{firstProcess, secondProcess}};
    // Both processes must be up before the button is built, so the first step sees running
    // processes and not ones still starting.
    ASSERT_TRUE(testing::waitForKind(*firstProcess, testing::ProcessKind::Running));
    ASSERT_TRUE(testing::waitForKind(*secondProcess, testing::ProcessKind::Running));
    TabButtonView button(work, appState, appSettings);

    ScriptedMonitor* firstMonitor = nullptr;
    ScriptedMonitor* secondMonitor = nullptr;
    // The pane takes ownership of the monitor, and `slot` keeps a bare pointer for scripting it.
    // That pointer is good only while the pane holds this monitor, so installing another one also
    // overwrites `slot`.
    auto install = [](Pane& pane, ScriptedMonitor*& slot) {
        auto monitor = std::make_unique<ScriptedMonitor>();
        slot = monitor.get();
        pane.installStatusLineMonitor(std::move(monitor));
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        PaneActivityState expected;
    };
    // The steps build on each other. `first` stays Stopped from the second step on, and Working in
    // any pane outranks it, so the tab falls back to Stopped as soon as `second` is no longer
    // busy. Running processes without a monitor count as Idle.
    const std::vector<Step> steps = {
        {"running processes, no monitors", [&] {
             first->installTerminalController(firstProcess);
             second->installTerminalController(secondProcess);
         }, PaneActivityState::Idle},
        {"monitor installed later reports a stop", [&] {
             install(*first, firstMonitor);
             firstMonitor->setClaudeLifecycle(Claude::Stopped);
         }, PaneActivityState::Stopped},
        {"other pane's session is busy", [&] {
             install(*second, secondMonitor);
             secondMonitor->setSessionState(QStringLiteral("busy"));
         }, PaneActivityState::Working},
        {"session text compared exactly", [&] { secondMonitor->setSessionState(QStringLiteral("Busy")); },
         PaneActivityState::Stopped},
        {"open code working", [&] { secondMonitor->setIsOpenCodeWorking(true); }, PaneActivityState::Working},
        {"cursor working", [&] {
             // The open code flag goes off first, so the Working expected next can only come from
             // the Cursor lifecycle.
             secondMonitor->setIsOpenCodeWorking(false);
             secondMonitor->setCursorLifecycle(Cursor::Working);
         }, PaneActivityState::Working},
        {"replaced monitor starts afresh", [&] { install(*second, secondMonitor); }, PaneActivityState::Stopped},
        {"stop cleared", [&] { firstMonitor->setClaudeLifecycle(Claude::Working); }, PaneActivityState::Working},
        {"controller removed", [&] { first->installTerminalController(nullptr); }, PaneActivityState::Idle},
    };
    // The button and the indicator are read straight after each change, so updates from monitors
    // and newly installed controllers must not be put off to the event loop.
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(button.activityState(), step.expected) << step.what;
        EXPECT_EQ(button.activityIndicator()->state(), step.expected) << step.what;
    }

    // The process ending on its own is noticed too.
    first->installTerminalController(firstProcess);
    // Working returns without touching the monitor: its lifecycle was left at Working when the
    // controller was removed, and it counts again once `first` has a running process.
    ASSERT_EQ(button.activityState(), PaneActivityState::Working);
    testing::stopController(firstProcess);
    // The controller stays installed, so nothing changes in the pane itself and the button must
    // listen to the process. The end may be reported later through the event loop, hence the wait
    // instead of a direct check.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return button.activityState() == PaneActivityState::Idle; }));
}

} // namespace
} // namespace zenquil
