/*
 * Checks which panes of a workspace get their terminals started up front, before any view exists.
 * Each pane is given a controller with a pending shell and command, then
 * RestoredPaneStarter::startShownPanes walks the state and returns how many it started. The active
 * tab decides which panes qualify, and a focused pane rules out its neighbours. The children are
 * real processes, so a test that starts some must end them and wait for their exit.
 */
#include "Workspace/RestoredPaneStarter.h"

#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;

// A pane whose terminal would run a long sleep once started.
std::shared_ptr<TerminalController> giveTerminal(Pane& pane)
{
    // The shell and its arguments are only stored here, and nothing runs until the controller is
    // started. The pane and the caller share the controller, so a test can ask hasStarted() later
    // without going through the pane.
    auto controller = std::make_shared<TerminalController>();
    controller->setPendingShell(QStringLiteral("/bin/sh"));
    controller->setPendingCommandArgs(QStringList{QStringLiteral("sleep"), QStringLiteral("30")});
    pane.installTerminalController(controller);
    return controller;
}

// Ends every started child and waits for the reports, so none reaches a later test.
void finishAll(const QList<std::shared_ptr<TerminalController>>& controllers)
{
    for (const auto& controller : controllers) {
        // A controller that never started has no child to report an exit, so waiting for it would
        // use up the full timeout.
        if (!controller->hasStarted())
            continue;
        // Terminating does not mean the exit has been reported yet, hence the wait of up to ten
        // seconds. A failed EXPECT lets the loop go on, so the remaining children are still ended.
        controller->session()->terminate();
        EXPECT_TRUE(zenquil::testing::waitForCondition(
            [&] { return controller->processState().kind() == TerminalController::ProcessState::Kind::Exited; },
            10000))
            << "a started pane did not exit";
    }
}

TEST(RestoredPaneStarter, StartsOnlyThePanesThatShowAtOnce)
{
    const testing::ScopedTestHome home;
    struct Case {
        const char* name;
        bool focusSecond;
        // The third entry stands for the pane without a terminal. It is false in both rows and
        // only matters for the total: the grid row adds up to 2, the focus row to 1.
        std::vector<bool> activeTabStarts; // per pane of the active tab
    };
    const Case cases[] = {
        {"grid", false, {true, true, false}},
        {"focus mode", true, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState appState;
        const auto hidden = makeTab(QStringLiteral("hidden"));
        const auto active = makeTab(QStringLiteral("active"));
        appState.appendTab(hidden);
        appState.appendTab(active);
        const auto hiddenController = giveTerminal(*addPane(hidden, QStringLiteral("elsewhere"), Harness::Shell));
        const auto first = giveTerminal(*addPane(active, QStringLiteral("one"), Harness::Shell));
        const auto second = giveTerminal(*addPane(active, QStringLiteral("two"), Harness::Shell));
        addPane(active, QStringLiteral("still setting up"), Harness::Shell); // no terminal yet
        appState.setActiveTabID(active->id());
        // Must come after the panes are added, because a tab refuses focus mode while it has fewer
        // than two panes.
        if (c.focusSecond)
            active->setFocusedPane(active->panes()[1]->id(), QStringLiteral("test"));

        const int expected = int(std::count(c.activeTabStarts.begin(), c.activeTabStarts.end(), true));
        EXPECT_EQ(RestoredPaneStarter::startShownPanes(appState), expected);
        EXPECT_EQ(first->hasStarted(), c.activeTabStarts[0]);
        EXPECT_EQ(second->hasStarted(), c.activeTabStarts[1]);
        EXPECT_FALSE(hiddenController->hasStarted()) << "another tab's panes wait for their tab";
        // A second pass over the same state must skip terminals that are already started, or their
        // commands would run twice.
        EXPECT_EQ(RestoredPaneStarter::startShownPanes(appState), 0) << "each starts once";
        // The started ones really run, before any view exists.
        for (const auto& controller : {first, second}) {
            // hasStarted() is already true when the call returns, while the Running state may come
            // later, so it is waited for.
            if (controller->hasStarted()) {
                EXPECT_TRUE(zenquil::testing::waitForCondition(
                    [&] {
                        return controller->processState().kind() == TerminalController::ProcessState::Kind::Running;
                    },
                    10000));
            }
        }
        finishAll({hiddenController, first, second});
    }
}

TEST(RestoredPaneStarter, AWorkspaceWithoutAnActiveTabStartsNothing)
{
    const testing::ScopedTestHome home;
    AppState appState;
    const auto tab = makeTab(QStringLiteral("tab"));
    appState.appendTab(tab);
    const auto controller = giveTerminal(*addPane(tab, QStringLiteral("one"), Harness::Shell));
    // Cleared explicitly, so the result does not depend on whether appending a tab selects it. The
    // tab holds a startable pane, which means the 0 below comes from the missing active tab alone.
    appState.setActiveTabID(std::nullopt);
    EXPECT_EQ(RestoredPaneStarter::startShownPanes(appState), 0);
    EXPECT_FALSE(controller->hasStarted());
}

} // namespace
} // namespace zenquil
