/*
 * Exercises one pane at a time, alone or inside a tab: its change signals, worktree path,
 * scrollback limit, and the swapping of its status monitor and terminal controller. The usual path
 * is to build a pane, attach a signal spy, call a method and compare the signal count, so a spy is
 * attached after the setup whose signals must not count. The monitor test adds a log shared by its
 * fake monitors, which turns the order of start, stop and destruction into something that can be
 * compared. Lifetime matters too: some tests drop a tab, a settings object or a controller while
 * the pane lives on.
 */
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"

#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace zenquil {
namespace {

using testing::addPane;
using testing::FakeStatusMonitor;
using testing::makeTab;

// Builds a pane that belongs to no tab, with nothing but an id and a name filled in. The other
// properties keep their defaults, and the setter table below relies on those as initial values.
// The default name "api" is repeated in the table's "name" row, so the two must change together.
std::shared_ptr<Pane> standalonePane(const QString& name = QStringLiteral("api"))
{
    Pane::Creation creation;
    creation.id = QUuid::createUuid();
    creation.name = name;
    return Pane::create(creation);
}

TEST(PaneTest, SettersNotifyOnlyWhenTheValueChanges)
{
    // Two separate objects are needed so the test can also go from one non-null pointer to
    // another.
    AppSettings settingsA;
    AppSettings settingsB;
    struct Case {
        const char* name;
        // A pointer to a signal without arguments, so one loop can spy on a different signal per
        // row.
        void (Pane::*signal)();
        std::function<void(Pane&)> assignOther; // a value different from the initial one
        std::function<void(Pane&)> assignInitial; // the value the pane starts with
    };
    // Each row pairs a signal with two assignments. If a property's default changes, its
    // assignInitial must change too, or the first check in the loop fails with a count of 1.
    const std::vector<Case> cases = {
        {"name", &Pane::nameChanged, [](Pane& p) { p.setName("web"); }, [](Pane& p) { p.setName("api"); }},
        {"harness", &Pane::harnessChanged, [](Pane& p) { p.setHarness(Harness::Codex); },
         [](Pane& p) { p.setHarness(Harness::Claude); }},
        {"worktreeDirectory", &Pane::worktreeDirectoryChanged,
         [](Pane& p) { p.setWorktreeDirectory(QStringLiteral("/w/x")); }, [](Pane& p) { p.setWorktreeDirectory({}); }},
        {"worktreeIsManaged", &Pane::worktreeIsManagedChanged, [](Pane& p) { p.setWorktreeIsManaged(true); },
         [](Pane& p) { p.setWorktreeIsManaged(false); }},
        {"isPriority", &Pane::isPriorityChanged, [](Pane& p) { p.setIsPriority(true); },
         [](Pane& p) { p.setIsPriority(false); }},
        {"isMerged", &Pane::isMergedChanged, [](Pane& p) { p.setIsMerged(true); }, [](Pane& p) { p.setIsMerged(false); }},
        {"isClosed", &Pane::isClosedChanged, [](Pane& p) { p.setIsClosed(true); }, [](Pane& p) { p.setIsClosed(false); }},
        {"profileID", &Pane::profileIDChanged,
         [](Pane& p) { p.setProfileID(QUuid::fromString(u"11111111-2222-3333-4444-555555555555")); },
         [](Pane& p) { p.setProfileID({}); }},
        {"scrollbackOverride", &Pane::scrollbackOverrideChanged,
         [](Pane& p) { p.setScrollbackOverride(ScrollbackLimit::unlimited()); },
         [](Pane& p) { p.setScrollbackOverride({}); }},
        {"extraArgs", &Pane::extraArgsChanged, [](Pane& p) { p.setExtraArgs({"--verbose"}); },
         [](Pane& p) { p.setExtraArgs({}); }},
        {"extraEnvVars", &Pane::extraEnvVarsChanged, [](Pane& p) { p.setExtraEnvVars({{"A", "1"}}); },
         [](Pane& p) { p.setExtraEnvVars({}); }},
        {"agentControlInjectionEnabled", &Pane::agentControlInjectionEnabledChanged,
         [](Pane& p) { p.setAgentControlInjectionEnabled(true); },
         [](Pane& p) { p.setAgentControlInjectionEnabled(false); }},
        {"isRestarting", &Pane::isRestartingChanged, [](Pane& p) { p.setIsRestarting(true); },
         [](Pane& p) { p.setIsRestarting(false); }},
        {"appSettings", &Pane::appSettingsChanged, [&](Pane& p) { p.setAppSettings(&settingsA); },
         [](Pane& p) { p.setAppSettings(nullptr); }},
        {"uiTestActivityStateOverride", &Pane::uiTestActivityStateOverrideChanged,
         [](Pane& p) { p.setUiTestActivityStateOverride(PaneActivityState::Working); },
         [](Pane& p) { p.setUiTestActivityStateOverride({}); }},
        {"opencodeRaceLossRestarted", &Pane::opencodeRaceLossRestartedChanged,
         [](Pane& p) { p.setOpencodeRaceLossRestarted(true); }, [](Pane& p) { p.setOpencodeRaceLossRestarted(false); }},
        {"opencodePort", &Pane::opencodePortChanged, [](Pane& p) { p.setOpencodePort(4096); },
         [](Pane& p) { p.setOpencodePort({}); }},
        {"cursorAgentControlPluginDirectory", &Pane::cursorAgentControlPluginDirectoryChanged,
         [](Pane& p) { p.setCursorAgentControlPluginDirectory(QStringLiteral("/run/x")); },
         [](Pane& p) { p.setCursorAgentControlPluginDirectory({}); }},
        {"opencodeSessionID", &Pane::opencodeSessionIDChanged, [](Pane& p) { p.setOpencodeSessionID(QStringLiteral("ses_1")); },
         [](Pane& p) { p.setOpencodeSessionID({}); }},
    };
    for (const Case& c : cases) {
        // A fresh pane per row keeps the values set by one row from becoming the starting point of
        // the next.
        const std::shared_ptr<Pane> pane = standalonePane();
        QSignalSpy spy(pane.get(), c.signal);
        // The expected count runs 0, 1, 1, 2 over the four assignments. The last step shows that a
        // setter compares with the current value and not with the default: going back to the
        // default is still a change.
        c.assignInitial(*pane);
        EXPECT_EQ(spy.count(), 0) << c.name << ": the initial value again";
        c.assignOther(*pane);
        EXPECT_EQ(spy.count(), 1) << c.name << ": a new value";
        c.assignOther(*pane);
        EXPECT_EQ(spy.count(), 1) << c.name << ": the same value again";
        c.assignInitial(*pane);
        EXPECT_EQ(spy.count(), 2) << c.name << ": back to the initial value";
    }

    // Optional values: present-but-equal is no change, an empty text is not the same as none.
    const std::shared_ptr<Pane> pane = standalonePane();
    QSignalSpy spy(pane.get(), &Pane::opencodeSessionIDChanged);
    // A null QString still fills the optional, so the first call goes from "none" to "present" and
    // signals. The second call finds an equal value and stays silent.
    pane->setOpencodeSessionID(QString());
    EXPECT_EQ(spy.count(), 1);
    pane->setOpencodeSessionID(QString());
    EXPECT_EQ(spy.count(), 1);

    QSignalSpy settingsSpy(pane.get(), &Pane::appSettingsChanged);
    // The pane goes from null to A and from A to B, which makes two changes. Both objects hold
    // untouched default settings, so it is the object's identity that counts and not its contents.
    pane->setAppSettings(&settingsA);
    pane->setAppSettings(&settingsB);
    EXPECT_EQ(settingsSpy.count(), 2);
}

// Setup state is the exception to the rule tested above: the setter signals without comparing. Two
// equal loading states, one failure and two resets give five signals, so listeners must cope with
// hearing the same state twice.
TEST(PaneTest, SetupStateNotifiesOnEveryAssignment)
{
    const std::shared_ptr<Pane> pane = standalonePane();
    EXPECT_FALSE(pane->setupState());
    QSignalSpy spy(pane.get(), &Pane::setupStateChanged);
    pane->setSetupState(PaneSetupState::loading());
    pane->setSetupState(PaneSetupState::loading());
    pane->setSetupState(PaneSetupState::failed(QStringLiteral("git failed")));
    pane->setSetupState(std::nullopt);
    pane->setSetupState(std::nullopt);
    EXPECT_EQ(spy.count(), 5);

    pane->setSetupState(PaneSetupState::failed(QStringLiteral("git failed")));
    // ASSERT stops the test here if the optional is empty, because the next lines dereference it.
    ASSERT_TRUE(pane->setupState());
    EXPECT_TRUE(pane->setupState()->isFailed());
    EXPECT_EQ(pane->setupState()->error(), "git failed");
}

TEST(PaneTest, RestartTokenIsFreshPerPaneAndRenewable)
{
    const std::shared_ptr<Pane> a = standalonePane();
    const std::shared_ptr<Pane> b = standalonePane();
    EXPECT_FALSE(a->restartToken().isNull());
    EXPECT_NE(a->restartToken(), b->restartToken());

    QSignalSpy spy(a.get(), &Pane::restartTokenChanged);
    // A copy taken before the renewal. The new token has to differ from it, and the renewal must
    // signal once.
    const QUuid before = a->restartToken();
    a->renewRestartToken();
    EXPECT_NE(a->restartToken(), before);
    EXPECT_EQ(spy.count(), 1);
}

// Without a folder of its own, a pane's path is built from the tab's directory and the pane's
// name: "/src/app" and "fix-1" give "/src/app/.zenquil/worktrees/fix-1". The managed flag makes no
// difference there, as the first two rows show, and a trailing slash on the tab's directory is not
// doubled.
TEST(PaneTest, WorktreePathPrefersItsOwnFolderThenTheTabsManagedFolder)
{
    struct Case {
        const char* name;
        QString tabDirectory;
        std::optional<QString> ownFolder;
        bool managed;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"managed, no own folder", "/src/app", std::nullopt, true, QStringLiteral("/src/app/.zenquil/worktrees/fix-1")},
        {"unmanaged, no own folder", "/src/app", std::nullopt, false, QStringLiteral("/src/app/.zenquil/worktrees/fix-1")},
        {"tab folder with slash", "/src/app/", std::nullopt, false, QStringLiteral("/src/app/.zenquil/worktrees/fix-1")},
        {"own folder wins", "/src/app", QStringLiteral("/elsewhere/wt"), true, QStringLiteral("/elsewhere/wt")},
    };
    for (const Case& c : cases) {
        // The tab must stay in a local variable while the path is read, since the pane does not
        // keep its tab alive.
        const std::shared_ptr<Tab> tab = makeTab("t", c.tabDirectory);
        const std::shared_ptr<Pane> pane = addPane(tab, "fix-1", Harness::Claude, c.ownFolder);
        pane->setWorktreeIsManaged(c.managed);
        EXPECT_EQ(pane->worktreePath(), c.expected) << c.name;
    }

    // Once the tab is gone only an own folder remains.
    std::shared_ptr<Tab> tab = makeTab("t");
    const std::shared_ptr<Pane> orphan = addPane(tab, "fix-1");
    const std::shared_ptr<Pane> ownFolder = addPane(tab, "fix-2", Harness::Claude, QStringLiteral("/w/fix-2"));
    // This drops the last owner of the tab while the test still holds both panes. Their link back
    // must then read as null, and a path derived from the tab's directory becomes "none" instead
    // of a stale value.
    tab.reset();
    EXPECT_FALSE(orphan->tab());
    EXPECT_EQ(orphan->worktreePath(), std::nullopt);
    EXPECT_EQ(ownFolder->worktreePath(), QStringLiteral("/w/fix-2"));
}

TEST(PaneTest, EffectiveScrollbackFallsBackToSettingsThenFiveThousandLines)
{
    const std::shared_ptr<Pane> pane = standalonePane();
    // The limit is looked up in three steps: the pane's override, then the default in the
    // settings, then 5000 lines. This pane has neither of the first two.
    EXPECT_EQ(pane->effectiveScrollback(), ScrollbackLimit::finite(5000));

    // Held on the heap so that it can be destroyed further down while the pane is still in use.
    auto settings = std::make_unique<AppSettings>();
    settings->setDefaultScrollback(ScrollbackLimit::finite(800));
    pane->setAppSettings(settings.get());
    EXPECT_EQ(pane->effectiveScrollback(), ScrollbackLimit::finite(800));

    // The override wins although the settings still say 800.
    pane->setScrollbackOverride(ScrollbackLimit::unlimited());
    EXPECT_EQ(pane->effectiveScrollback(), ScrollbackLimit::unlimited());

    // The pane does not keep the settings alive.
    pane->setScrollbackOverride(std::nullopt);
    // The override was cleared first, otherwise it would hide the result. Once the settings object
    // is gone the pane must report null for it, and the limit goes from 800 back to 5000.
    settings.reset();
    EXPECT_EQ(pane->appSettings(), nullptr);
    EXPECT_EQ(pane->effectiveScrollback(), ScrollbackLimit::finite(5000));
}

TEST(PaneTest, InstallingMonitorsStopsTheOldOneBeforeTheNewOneStarts)
{
    // The test home and the doubles are declared before the state and the pane, so they are
    // destroyed after them.
    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    // Both fakes write to this one list, so it shows the order of events across the old and the
    // new monitor. Shared ownership lets a monitor still write while it is being destroyed.
    const auto log = std::make_shared<QStringList>();
    AppState state;
    const std::shared_ptr<Tab> tab = testing::makeTab(QStringLiteral("T"));
    const std::shared_ptr<Pane> pane = testing::addPane(tab, QStringLiteral("api"));
    state.setTabs({tab});
    // Ties the pane to the state, so that a tool event from its monitor shows up in
    // state.notifications(). The test uses that list to tell whether the pane is listening.
    pane->bindNotifications(&state, false);
    QSignalSpy spy(pane.get(), &Pane::statusLineMonitorChanged);
    // Gives queued work several turns of the event loop before a notification count is read.
    const auto settle = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    };

    auto first = std::make_unique<FakeStatusMonitor>("A", log);
    // The raw pointer is taken before the move, because the unique_ptr is null afterwards.
    FakeStatusMonitor* firstRaw = first.get();
    pane->installStatusLineMonitor(std::move(first));
    EXPECT_EQ(*log, QStringList({"A start"}));
    EXPECT_EQ(pane->statusLineMonitor(), firstRaw);

    // The very monitor again: no stop, no second start, no change, and the pane hears each
    // event once.
    pane->installStatusLineMonitor(std::unique_ptr<PaneStatusMonitor>(firstRaw));
    // There is no "A destroyed" entry either: the pane gave up the second owning pointer without
    // deleting the object it already holds.
    EXPECT_EQ(*log, QStringList({"A start"}));
    EXPECT_EQ(pane->statusLineMonitor(), firstRaw);
    const int afterFirst = spy.count();
    emit firstRaw->toolEvent(PaneToolEvent::turnEnded(Harness::Claude));
    settle();
    // If the pane had connected its handlers a second time, the single event would produce two
    // notifications.
    EXPECT_EQ(state.notifications().size(), 1);

    // A listener beside the pane.
    QObject beside;
    // The fake's "destroyed" entry lists in brackets the signals that still have a listener. This
    // outside connection is why "[prMerged]" appears there, and it shows that the pane removed its
    // own connections without cutting those of others.
    QObject::connect(firstRaw, &PaneStatusMonitor::prMerged, &beside, [] {});
    pane->installStatusLineMonitor(std::make_unique<FakeStatusMonitor>("B", log));
    // The replaced monitor loses the pane's listeners, and only those, before it goes.
    EXPECT_EQ(*log, QStringList({"A start", "A stop", "A destroyed [prMerged]", "B start"}));
    EXPECT_GT(spy.count(), afterFirst);
    ASSERT_NE(pane->statusLineMonitor(), nullptr);

    // The pane listens to the new monitor.
    state.setNotifications({});
    // The list was emptied just before, so the one entry counted below must come from this event
    // of monitor B.
    emit pane->statusLineMonitor()->toolEvent(PaneToolEvent::turnEnded(Harness::Claude));
    settle();
    EXPECT_EQ(state.notifications().size(), 1);

    log->clear();
    pane->removeStatusLineMonitor();
    // Removal keeps the same order, stop before destruction. The brackets are empty because nobody
    // besides the pane listened to B and the pane had already disconnected.
    EXPECT_EQ(*log, QStringList({"B stop", "B destroyed []"}));
    EXPECT_EQ(pane->statusLineMonitor(), nullptr);
}

// Removal signals without checking whether there was a monitor: two calls on an empty pane give
// two signals.
TEST(PaneTest, RemovingAMissingMonitorStillNotifies)
{
    const std::shared_ptr<Pane> pane = standalonePane();
    QSignalSpy spy(pane.get(), &Pane::statusLineMonitorChanged);
    pane->removeStatusLineMonitor();
    pane->removeStatusLineMonitor();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(pane->statusLineMonitor(), nullptr);
}

// Unlike the removal of a monitor, a controller is compared first. Null replacing null is no
// change and sends no signal.
TEST(PaneTest, InstallingNoControllerOnAPaneWithoutOneChangesNothing)
{
    const std::shared_ptr<Pane> pane = standalonePane();
    QSignalSpy spy(pane.get(), &Pane::terminalControllerChanged);
    pane->installTerminalController(nullptr);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(pane->terminalController(), nullptr);
}

TEST(PaneTest, ReplacingTheControllerUnhooksTheOldTerminal)
{
    const std::shared_ptr<Pane> pane = standalonePane();
    QSignalSpy spy(pane.get(), &Pane::terminalControllerChanged);
    const auto first = std::make_shared<TerminalController>();
    pane->installTerminalController(first);
    EXPECT_EQ(pane->terminalController(), first);
    EXPECT_EQ(spy.count(), 1);
    pane->installTerminalController(first); // the very object again
    EXPECT_EQ(spy.count(), 1);

    // Whatever handlers the old terminal carries, none survive its replacement.
    int reached = 0;
    // The handler is set directly on the session, after the controller was installed, so the pane
    // has to clear whatever it finds there and not just its own handler.
    first->session()->onUserInput = [&] { ++reached; };
    const auto second = std::make_shared<TerminalController>();
    pane->installTerminalController(second);
    EXPECT_EQ(pane->terminalController(), second);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(first->hasAttentionListener());
    EXPECT_FALSE(first->session()->onUserInput);
    // Reporting input on the retired session would call the handler if one were left, so a count
    // of 0 confirms the empty handler from the caller's side.
    first->session()->reportUserInput();
    EXPECT_EQ(reached, 0);

    // Retiring the pane: no controller; the pane let go of it.
    const std::weak_ptr<TerminalController> watched = second;
    // The weak pointer lets the test read the number of owners without adding one. If the pane
    // kept a hidden reference, the count below would be above 1.
    pane->installTerminalController(nullptr);
    EXPECT_EQ(pane->terminalController(), nullptr);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(watched.use_count(), 1); // only this test's own reference is left
}

} // namespace
} // namespace zenquil
