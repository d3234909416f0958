#include "Workspace/PaneActivityRules.h"

#include "PaneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zenquil;
using namespace zenquil::testing;

namespace {

using Claude = PaneStatusMonitor::ClaudeLifecycle;
using Cursor = PaneStatusMonitor::CursorLifecycle;

enum class Process { None, NeverStarted, Running, Exited };

struct MonitorScript {
    std::optional<QString> sessionState;
    Claude claude = Claude::Unknown;
    Cursor cursor = Cursor::Unknown;
    bool openCodeWorking = false;
};

// One running and one exited process serve every case, so the table stays quick.
class PaneActivityRulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        running = runningController();
        exited = runningController({QStringLiteral("true")});
        ASSERT_TRUE(waitForKind(*running, ProcessKind::Running));
        ASSERT_TRUE(waitForKind(*exited, ProcessKind::Exited));
    }
    static void TearDownTestSuite()
    {
        stopController(running);
        running.reset();
        exited.reset();
    }

    std::shared_ptr<Pane> makePane(Process process, const std::optional<MonitorScript>& script,
                                   Harness harness = Harness::Claude)
    {
        std::shared_ptr<Pane> pane = addPane(tab, QStringLiteral("p%1").arg(tab->panes().size()), harness);
        switch (process) {
        case Process::None:
            break;
        case Process::NeverStarted:
            pane->installTerminalController(std::make_shared<TerminalController>());
            break;
        case Process::Running:
            pane->installTerminalController(running);
            break;
        case Process::Exited:
            pane->installTerminalController(exited);
            break;
        }
        if (script) {
            auto monitor = std::make_unique<ScriptedMonitor>(harness);
            if (script->sessionState)
                monitor->setSessionState(script->sessionState);
            monitor->setClaudeLifecycle(script->claude);
            monitor->setCursorLifecycle(script->cursor);
            monitor->setIsOpenCodeWorking(script->openCodeWorking);
            pane->installStatusLineMonitor(std::move(monitor));
        }
        return pane;
    }

    static inline std::shared_ptr<TerminalController> running;
    static inline std::shared_ptr<TerminalController> exited;
    std::shared_ptr<Tab> tab = makeTab(QStringLiteral("work"));
};

TEST_F(PaneActivityRulesTest, DerivesOnePaneInOrderOfPrecedence)
{
    struct Case {
        const char* name;
        bool pendingNotification;
        Process process;
        std::optional<MonitorScript> monitor;
        PaneActivityState expected;
    };
    const MonitorScript busy{QStringLiteral("busy")};
    const std::vector<Case> cases = {
        {"notification on an exited pane", true, Process::Exited, busy, PaneActivityState::Waiting},
        {"notification without a controller", true, Process::None, std::nullopt, PaneActivityState::Waiting},
        {"no controller", false, Process::None, busy, PaneActivityState::Idle},
        {"never started", false, Process::NeverStarted, busy, PaneActivityState::Idle},
        {"exited, tool still says busy", false, Process::Exited, MonitorScript{QStringLiteral("busy"), Claude::Working},
         PaneActivityState::Idle},
        {"running without a monitor", false, Process::Running, std::nullopt, PaneActivityState::Idle},
        {"session busy", false, Process::Running, busy, PaneActivityState::Working},
        {"session retry", false, Process::Running, MonitorScript{QStringLiteral("retry")}, PaneActivityState::Working},
        {"session Busy (case matters)", false, Process::Running, MonitorScript{QStringLiteral("Busy")},
         PaneActivityState::Idle},
        {"session idle", false, Process::Running, MonitorScript{QStringLiteral("idle")}, PaneActivityState::Idle},
        {"empty session state", false, Process::Running, MonitorScript{QString()}, PaneActivityState::Idle},
        {"claude working", false, Process::Running, MonitorScript{std::nullopt, Claude::Working},
         PaneActivityState::Working},
        {"cursor working", false, Process::Running, MonitorScript{std::nullopt, Claude::Unknown, Cursor::Working},
         PaneActivityState::Working},
        {"opencode working", false, Process::Running,
         MonitorScript{std::nullopt, Claude::Unknown, Cursor::Unknown, true}, PaneActivityState::Working},
        {"claude stopped", false, Process::Running, MonitorScript{std::nullopt, Claude::Stopped},
         PaneActivityState::Stopped},
        {"cursor stopped", false, Process::Running, MonitorScript{std::nullopt, Claude::Unknown, Cursor::Stopped},
         PaneActivityState::Stopped},
        {"working wins over stopped", false, Process::Running,
         MonitorScript{std::nullopt, Claude::Stopped, Cursor::Working}, PaneActivityState::Working},
        {"busy session wins over a stop", false, Process::Running, MonitorScript{QStringLiteral("busy"), Claude::Stopped},
         PaneActivityState::Working},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Pane> pane = makePane(c.process, c.monitor);
        std::shared_ptr<Pane> other = makePane(Process::Running, std::nullopt);
        QList<PaneNotification> notifications{notificationFor(*other, false)};
        if (c.pendingNotification)
            notifications.append(notificationFor(*pane, false));
        EXPECT_EQ(PaneActivityRules::paneState(*pane, notifications), c.expected) << c.name;
    }
}

TEST_F(PaneActivityRulesTest, AnyNotificationKindMeansWaiting)
{
    for (NotificationKind kind : {NotificationKind::TerminalBell, NotificationKind::PRMerged,
                                  NotificationKind::PRClosed, NotificationKind::ClaudeStop}) {
        std::shared_ptr<Pane> pane = makePane(Process::Running, MonitorScript{QStringLiteral("busy")});
        EXPECT_EQ(PaneActivityRules::paneState(*pane, {notificationFor(*pane, false, kind)}), PaneActivityState::Waiting)
            << int(kind);
    }
}

TEST_F(PaneActivityRulesTest, TestOverrideReplacesTheDerivedState)
{
    std::shared_ptr<Pane> pane = makePane(Process::None, std::nullopt);
    pane->setUiTestActivityStateOverride(PaneActivityState::Stopped);
    EXPECT_EQ(PaneActivityRules::paneState(*pane, {notificationFor(*pane, true)}), PaneActivityState::Stopped);
}

TEST_F(PaneActivityRulesTest, PaneHeaderTakesPriorityFromTheFirstEntryAndTheTabFromAny)
{
    std::shared_ptr<Pane> first = makePane(Process::Running, std::nullopt);
    std::shared_ptr<Pane> second = makePane(Process::Running, std::nullopt);
    std::shared_ptr<Tab> elsewhere = makeTab(QStringLiteral("other"));
    std::shared_ptr<Pane> foreign = addPane(elsewhere, QStringLiteral("foreign"));

    struct Case {
        const char* name;
        QList<PaneNotification> notifications;
        bool firstPanePriority;
        bool tabPriority;
    };
    const std::vector<Case> cases = {
        {"none", {}, false, false},
        {"first entry plain, later priority", {notificationFor(*first, false), notificationFor(*first, true)}, false,
         true},
        {"first entry priority", {notificationFor(*first, true)}, true, true},
        {"priority on another pane of the tab", {notificationFor(*second, true)}, false, true},
        {"priority on a pane of another tab", {notificationFor(*foreign, true)}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaneActivityRules::paneIsPriority(*first, c.notifications), c.firstPanePriority) << c.name;
        EXPECT_EQ(PaneActivityRules::tabIsPriority(*tab, c.notifications), c.tabPriority) << c.name;
    }
    EXPECT_FALSE(PaneActivityRules::tabIsPriority(*makeTab(QStringLiteral("empty")), {notificationFor(*first, true)}));
}

TEST_F(PaneActivityRulesTest, TabCombinesItsPanes)
{
    std::shared_ptr<Pane> working = makePane(Process::Running, MonitorScript{QStringLiteral("busy")});
    std::shared_ptr<Pane> stopped = makePane(Process::Running, MonitorScript{std::nullopt, Claude::Stopped});
    makePane(Process::Exited, std::nullopt);
    EXPECT_EQ(PaneActivityRules::tabState(*tab, {}), PaneActivityState::Working);
    EXPECT_EQ(PaneActivityRules::tabState(*tab, {notificationFor(*stopped, false)}), PaneActivityState::Waiting);
    EXPECT_EQ(PaneActivityRules::tabState(*makeTab(QStringLiteral("empty")), {}), PaneActivityState::Idle);
    working->removeStatusLineMonitor();
    EXPECT_EQ(PaneActivityRules::tabState(*tab, {}), PaneActivityState::Stopped);
}

} // namespace
