/*
 * Follows a pane through its life in the workspace: terminal output, typed keys and status monitor
 * signals go in, and the notification list, banner requests, trace and pane fields are checked
 * afterwards. Handlers are queued, so a test calls settle(), or waits for a condition, between the
 * cause and the check. For restarts the launch services are replaced by doubles with fixed
 * answers, which makes the new command, environment, port and password predictable. The tests on
 * closing panes and tabs check what is released, which notifications go and what becomes active
 * next.
 */
#include "Workspace/AppState.h"
#include "Services/Launch/LaunchTestDoubles.h"
#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Support/PrivateFile.h"
#include "support/TestDeadline.h"
#include "support/TestEnvironment.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::addPane;
using testing::FakeStatusMonitor;
using testing::makeTab;
using testing::ScopedWorkspaceDoubles;
using Event = TracingService::RecordedEvent;

// Handlers run two queued turns after the terminal reports (OSC 777 is itself queued).
void settle()
{
    // Four passes leave room beyond the two turns needed; a pass with nothing pending returns at
    // once.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Keeps the order of the trace, so index 0 of the result is the earliest event of that name.
QList<Event> eventsNamed(const QList<Event>& events, const QString& name)
{
    QList<Event> out;
    for (const Event& e : events)
        if (e.name == name)
            out << e;
    return out;
}

// Agent Control for the relaunches: a fresh token on every preparation unless told to
// refuse, "--mcp" as what an earlier injection added to a command. Every call is logged.
class RelaunchInjection final : public AgentControlLaunchInjection {
public:
    // Read on each preparation, so a test can have one restart refused and the next one accepted.
    bool prepareSucceeds = true;
    // Filled by prepare() and removeCursorPluginDirectory(); removingControlArguments() is const
    // and adds nothing.
    QStringList calls;

    Outcome prepare(const Request& request) override
    {
        // Logged before the refusal, so a refused attempt shows up as well. An empty log therefore
        // means that no preparation was tried.
        calls << QStringLiteral("prepare");
        if (!prepareSucceeds)
            return Outcome::refused(QStringLiteral("Agent Control is unavailable."));
        // The new token is just appended. When a restarted pane no longer has the old one, that is
        // the work of the restart code and not of this double.
        return Outcome::prepared({request.commandArgs, request.environment + QStringList{"ZENQUIL_MCP_TOKEN=new"},
                                  std::nullopt});
    }
    QStringList removingControlArguments(const QStringList& command, Harness) const override
    {
        QStringList out = command;
        out.removeAll(QStringLiteral("--mcp"));
        return out;
    }
    void removeCursorPluginDirectory(const std::optional<QString>& directory) override
    {
        // A call without a directory is logged as "none", which tells it apart from no call.
        calls << QStringLiteral("removePlugin ") + directory.value_or(QStringLiteral("none"));
    }
};

class PaneLifecycleTest : public ::testing::Test {
public:
    // Both panes get a controller and a monitor before they are bound to the state. P is bound
    // with true and Q with false, and that flag turns up as isPriority on P's entries. Clearing
    // the events last means that a test counts just those it causes itself.
    PaneLifecycleTest()
    {
        state.setTabs({tab});
        state.setActiveTabID(tab->id());
        launch(*p, Harness::Claude);
        launch(*q, Harness::Claude);
        p->bindNotifications(&state, true);
        q->bindNotifications(&state, false);
        doubles.clearEvents();
    }

    // Gives the pane a controller that has its directory, environment and command pending but
    // isn't started here. "--mcp" and the old token play the part of an earlier launch, which a
    // restart has to strip and renew. The harness goes to the monitor alone, so a test that
    // restarts the pane as OpenCode must also call setHarness().
    void launch(Pane& pane, Harness harness)
    {
        auto controller = std::make_shared<TerminalController>();
        controller->setPendingDirectory(QStringLiteral("/src/app"));
        controller->setPendingEnvironment(QStringList{"A=1", "ZENQUIL_MCP_TOKEN=old"});
        controller->setPendingCommandArgs(QStringList{"claude", "--mcp", "--continue"});
        pane.installTerminalController(controller);
        pane.installStatusLineMonitor(std::make_unique<FakeStatusMonitor>(pane.name(), log, harness));
    }
    // Looked up at every use, because a restart can give the pane another monitor and a reference
    // kept from before would no longer be the pane's.
    PaneStatusMonitor& monitorOf(Pane& pane) { return *pane.statusLineMonitor(); }
    // Shares the fixture's own doubles with the relaunch service, so a test can change or inspect
    // them afterwards.
    PaneLaunchDependencies launchDependencies()
    {
        PaneLaunchDependencies dependencies;
        dependencies.monitors = monitors;
        dependencies.agentControl = injection;
        dependencies.credentials = revoker;
        // As a relaunched OpenCode server gets them: a new port and password.
        dependencies.allocatePort = [](double) { return std::optional<int>(5100); };
        dependencies.generateServerPassword = [] { return QStringLiteral("new-password"); };
        dependencies.applicationEnvironment = [] { return QStringList{QStringLiteral("HOST=1")}; };
        return dependencies;
    }
    void writeNotificationSettings(const QByteArray& json)
    {
        ASSERT_TRUE(PrivateFile::write(SettingsPersistence::appSupportDir() + QStringLiteral("/notification-settings.json"), json));
    }

    testing::ScopedTestHome home;
    ScopedWorkspaceDoubles doubles;
    std::shared_ptr<RelaunchInjection> injection = std::make_shared<RelaunchInjection>();
    std::shared_ptr<testing::FakeMonitorFactory> monitors = std::make_shared<testing::FakeMonitorFactory>();
    std::shared_ptr<testing::RecordingRevoker> revoker = std::make_shared<testing::RecordingRevoker>();
    // The initializer calls launchDependencies(), which copies injection, monitors and revoker, so
    // those three must be declared above it. The state, tab and panes come below, so they are
    // destroyed while the override is still in force.
    WorkspaceServices::ScopedOverride relaunch{
        WorkspaceServices::Set{.relaunch = std::make_shared<LauncherRelaunchSupport>(launchDependencies())}};
    // Used by the monitors that launch() installs. Monitors made during a restart write to the log
    // of the factory instead.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    AppState state;
    std::shared_ptr<Tab> tab = makeTab("T");
    std::shared_ptr<Pane> p = addPane(tab, "P");
    std::shared_ptr<Pane> q = addPane(tab, "Q");
};

TEST_F(PaneLifecycleTest, AnOsc777SequenceBecomesANotificationAndABannerRequest)
{
    // "Build" is the title field, and the text after it is what becomes the reason. The closing
    // \x07 ends the sequence and must not count as a bell as well, hence the checks for a single
    // added event with the source osc777.
    p->terminalController()->session()->feed("\x1b]777;notify;Build;<b>Tests</b> passed\x07");
    EXPECT_TRUE(state.notifications().isEmpty()); // nothing happens inside the callback
    settle();

    ASSERT_EQ(state.notifications().size(), 1);
    const PaneNotification& entry = state.notifications()[0];
    EXPECT_EQ(entry.paneID, p->id());
    EXPECT_EQ(entry.tabName, QStringLiteral("T"));
    // Comes from the flag that P was bound with in the fixture's constructor.
    EXPECT_TRUE(entry.isPriority);
    EXPECT_EQ(entry.reason, QStringLiteral("<b>Tests</b> passed")); // plain text, kept as sent
    EXPECT_TRUE(doubles.notifications->calls.contains("postAttention " + Uuid::format(p->id()) + " <b>Tests</b> passed"));
    ASSERT_EQ(eventsNamed(doubles.events(), "pane.notification.added").size(), 1);
    EXPECT_EQ(eventsNamed(doubles.events(), "pane.notification.added")[0].attributes.value("notification.source"),
              QStringLiteral("osc777"));

    // Typing into the terminal clears the pane's entry and withdraws its banner.
    doubles.notifications->calls.clear();
    // Reports the input without sending a character, so no echo is involved here.
    p->terminalController()->session()->reportUserInput();
    settle();
    EXPECT_TRUE(state.notifications().isEmpty());
    EXPECT_TRUE(doubles.notifications->calls.contains("removeDelivered " + Uuid::format(p->id())));
}

// A shell opened beside a pane is a pane like any other: its bell reaches the list, the trace
// and the banner whether its tab is shown or not.
TEST_F(PaneLifecycleTest, ABellInAnAgentOrShellPaneOfAnyTabRaisesANotification)
{
    const std::shared_ptr<Tab> background = makeTab("B");
    // Both tabs must be known to the state, but T stays the active one, which makes B the
    // background tab.
    state.setTabs({tab, background});
    const std::shared_ptr<Pane> agent = addPane(background, "agent");
    launch(*agent, Harness::Codex);
    agent->bindNotifications(&state, false);
    // Through the launcher, as the menu and the context menu open them.
    const std::shared_ptr<Pane> shownShell = tab->openShellPane(p, nullptr, &state);
    // The state is handed to openShellPane(), and the test doesn't bind the shells itself, so
    // their bells arrive only if opening a shell also binds it.
    const std::shared_ptr<Pane> backgroundShell = background->openShellPane(agent, nullptr, &state);
    ASSERT_TRUE(shownShell && shownShell->terminalController());
    ASSERT_TRUE(backgroundShell && backgroundShell->terminalController());
    // Opening a shell in B must not switch tabs, or the rows below that speak of shown and
    // background tabs would be wrong.
    ASSERT_EQ(state.activeTabID(), tab->id());

    const struct {
        const char* name;
        std::shared_ptr<Pane> pane;
        QString tabName;
    } cases[] = {
        {"agent pane, shown tab", p, "T"},
        {"shell pane, shown tab", shownShell, "T"},
        {"agent pane, background tab", agent, "B"},
        {"shell pane, background tab", backgroundShell, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list, the banner calls and the trace start empty in each round, so the counts of 1
        // below belong to that round's bell.
        state.setNotifications({});
        doubles.notifications->calls.clear();
        doubles.clearEvents();

        c.pane->terminalController()->session()->feed("\x07");
        settle();

        ASSERT_EQ(state.notifications().size(), 1);
        EXPECT_EQ(state.notifications()[0].paneID, c.pane->id());
        EXPECT_EQ(state.notifications()[0].tabName, c.tabName);
        const QList<Event> added = eventsNamed(doubles.events(), "pane.notification.added");
        ASSERT_EQ(added.size(), 1);
        EXPECT_EQ(added[0].attributes.value("notification.source"), QStringLiteral("bell"));
        EXPECT_EQ(added[0].attributes.value("tab.name"), c.tabName);
        // filter() matches part of a string, so the banner request is counted whatever reason text
        // follows the id.
        EXPECT_EQ(doubles.notifications->calls.filter("postAttention " + Uuid::format(c.pane->id())).size(), 1);
    }
}

TEST_F(PaneLifecycleTest, ATypedKeyClearsThePanesEntryOnceItsEchoIsDrawn)
{
    TerminalOutputScheduler output;
    // However slow the machine, the clearing waits for the echo here.
    output.setEchoHold(std::chrono::seconds(10));
    auto controller = std::make_shared<TerminalController>();
    // A harmless running process is needed so that the typed key is echoed back through a real
    // terminal.
    controller->setPendingShell(QStringLiteral("/bin/cat"));
    // The pane isn't bound again. The entry found below shows that the binding made by the fixture
    // carries over to a controller installed later.
    p->installTerminalController(controller);
    TerminalSession* session = controller->session();
    session->setOutputScheduler(&output);
    controller->startProcess();
    ASSERT_TRUE(testing::waitForCondition([&] { return session->isProcessRunning(); }, 10000));
    session->feed("\x1b]777;notify;Build;done\x07");
    settle();
    ASSERT_EQ(state.notifications().size(), 1);

    QStringList order;
    // The content changes for other output too, so just the changes marked as an echo are
    // recorded.
    QObject::connect(session, &TerminalSession::contentChanged, [&] {
        if (session->isEcho())
            order << QStringLiteral("echo drawn");
    });
    QObject::connect(&state, &AppState::notificationsChanged, [&] {
        if (state.notifications().isEmpty())
            order << QStringLiteral("cleared");
    });
    // A key as the view reports and sends it.
    session->reportUserInput();
    session->sendCharacter(U'k');
    // Waits for the clearing and not for the echo. If the entry were cleared too early, the wait
    // would end with "cleared" first, and the comparison below would fail.
    ASSERT_TRUE(testing::waitForCondition([&] { return order.contains(QStringLiteral("cleared")); }, 10000));
    EXPECT_EQ(order.join(", ").toStdString(), "echo drawn, cleared");

    // Waits for the exit as well, so that the process doesn't outlive the test.
    session->terminate();
    EXPECT_TRUE(testing::waitForCondition(
        [&] { return controller->processState().kind() == TerminalController::ProcessState::Kind::Exited; }, 10000));
}

TEST_F(PaneLifecycleTest, LateOrReplacedSourcesAddNothing)
{
    // A bell queued before the tab goes finds no tab.
    const std::shared_ptr<TerminalController> old = p->terminalController();
    // The handler is merely queued at this point; the tab is taken away before settle() lets it
    // run.
    old->raiseAttention(PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
    state.setTabs({});
    // Drops the fixture's own reference. The pane itself lives on through p, so the handler may
    // still find a pane but no tab for it.
    tab.reset();
    settle();
    EXPECT_TRUE(state.notifications().isEmpty());

    // Hook attention while the pane has no controller is dropped.
    auto other = makeTab("O");
    // launch() isn't called for this pane, so it has a monitor and a binding but no terminal
    // controller.
    auto pane = addPane(other, "X");
    state.setTabs({other});
    pane->installStatusLineMonitor(std::make_unique<FakeStatusMonitor>("X", log));
    pane->bindNotifications(&state, false);
    emit monitorOf(*pane).toolEvent(PaneToolEvent::attentionRaised(Harness::Claude, PaneAttentionEvent(PaneAttentionEvent::Source::ClaudeNotification, "hi")));
    settle();
    EXPECT_TRUE(state.notifications().isEmpty());
}

TEST_F(PaneLifecycleTest, StopNotificationsFollowTheSettingsFile)
{
    struct Case {
        const char* file; // null: none
        // A failed turn obeys the same switch as a finished one and differs just in the text of
        // the entry.
        bool turnFailed;
        bool claude;
        bool opencode;
    };
    // As with the pull-request switches, a setting that isn't mentioned counts as on, and so does
    // a file cut off after its first brace.
    const std::vector<Case> cases{
        {nullptr, false, true, true},
        {nullptr, true, true, true},
        {R"({"isClaudeStopNotificationEnabled":false})", false, false, true},
        {R"({"isClaudeStopNotificationEnabled":false})", true, false, true},
        {R"({"isOpencodeStopNotificationEnabled":false})", false, true, false},
        {R"({"isOpencodeStopNotificationEnabled":false})", true, true, false},
        {"{", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "no file") + (c.turnFailed ? ", failed turns" : ""));
        QFile::remove(SettingsPersistence::appSupportDir() + QStringLiteral("/notification-settings.json"));
        if (c.file)
            writeNotificationSettings(c.file);
        state.setNotifications({});
        emit monitorOf(*p).toolEvent(PaneToolEvent::turnEnded(Harness::Claude, c.turnFailed));
        // The monitor of Q was set up for Claude, yet an OpenCode entry is expected: the harness
        // named in the event decides both the kind and the switch.
        emit monitorOf(*q).toolEvent(PaneToolEvent::turnEnded(Harness::OpenCode, c.turnFailed));
        settle();
        QStringList reasons;
        QList<NotificationKind> kinds;
        for (const PaneNotification& n : state.notifications()) {
            // An entry without a reason would appear as an empty string and fail the comparison,
            // instead of being passed over.
            reasons << n.reason.value_or(QString());
            kinds << n.kind;
        }
        QStringList expected;
        QList<NotificationKind> expectedKinds;
        // Claude's entry is expected first because P's signal is sent first and entries for
        // different panes are appended.
        if (c.claude) {
            expected << (c.turnFailed ? "Claude's turn failed" : "Claude finished responding");
            expectedKinds << NotificationKind::ClaudeStop;
        }
        if (c.opencode) {
            expected << (c.turnFailed ? "OpenCode's turn failed" : "OpenCode finished responding");
            expectedKinds << NotificationKind::OpenCodeStop;
        }
        EXPECT_EQ(reasons, expected);
        EXPECT_EQ(kinds, expectedKinds);
    }
}

TEST_F(PaneLifecycleTest, PullRequestCallbacksAddAndReopeningClears)
{
    emit monitorOf(*p).prMerged(12, "Title");
    settle();
    EXPECT_TRUE(p->isMerged());
    emit monitorOf(*p).prClosed(12, "Title");
    settle();
    EXPECT_TRUE(p->isClosed());
    // One signal has to undo both states. The close has already replaced the merge entry by now,
    // but both flags are still set.
    emit monitorOf(*p).prReopened();
    settle();
    EXPECT_FALSE(p->isMerged());
    EXPECT_FALSE(p->isClosed());
    EXPECT_TRUE(state.notifications().isEmpty());
}

TEST_F(PaneLifecycleTest, ALostPortRaceRestartsOnceUntilASessionBinds)
{
    p->setHarness(Harness::OpenCode);
    // Starts with the current token and grows when a race changes it, so the size is 1 plus the
    // number of restarts: 2 after the first two races, 3 at the end.
    QList<QUuid> tokens{p->restartToken()};
    // A restart is recognised by its new restart token. A race that is ignored leaves the token,
    // and so the list, as it was.
    const auto race = [&] {
        emit monitorOf(*p).toolEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PortRaceLost));
        settle();
        if (tokens.last() != p->restartToken())
            tokens << p->restartToken();
    };
    race();
    race();
    EXPECT_EQ(tokens.size(), 2);

    const int saves = doubles.sessionSaver->saves();
    // Binding a session does three things: it stores the id, resets raceLossRestarted so that a
    // later race may restart again, and saves once.
    emit monitorOf(*p).toolEvent(PaneToolEvent::sessionBound(Harness::OpenCode, "ses_9"));
    settle();
    EXPECT_EQ(p->opencode().sessionID, QStringLiteral("ses_9"));
    EXPECT_FALSE(p->opencode().raceLossRestarted);
    EXPECT_EQ(doubles.sessionSaver->saves(), saves + 1);
    race();
    EXPECT_EQ(tokens.size(), 3);
    // The restarted server resumes the bound session.
    const QStringList resumed = p->terminalController()->pendingCommandArgs().value_or(QStringList{});
    EXPECT_TRUE(resumed.join(' ').contains("--session ses_9")) << resumed.join(' ').toStdString();
}

// The restart after a lost race starts OpenCode as it was started, a continue flag the launch
// added included; a session bound since is resumed by its identifier instead.
TEST_F(PaneLifecycleTest, ARaceLossRestartStartsOpenCodeWithItsLaunchsOptions)
{
    // The port is the one that the fixture's allocatePort always returns.
    const QStringList server{"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "5100"};
    const struct {
        const char* name;
        // paneArgs are the pane's own options, launchArgs those recorded for its last launch. They
        // differ in the first two rows by the continue flag that the launch added. With a session
        // bound, that added flag gives way to "--session ses_9", while a flag from the pane's own
        // options stays beside it. With nothing recorded, the pane's options are used.
        QStringList paneArgs;
        std::optional<QStringList> launchArgs;
        std::optional<QString> session;
        QStringList options; // after the server's own
    } cases[] = {
        {"a launch's continue flag", {"--model", "m"}, QStringList{"--model", "m", "--continue"}, {},
         {"--model", "m", "--continue"}},
        {"a session bound since the launch", {"--model", "m"}, QStringList{"--model", "m", "--continue"}, "ses_9",
         {"--session", "ses_9", "--model", "m"}},
        {"the pane's own continue flag", {"--continue"}, QStringList{"--continue"}, "ses_9",
         {"--session", "ses_9", "--continue"}},
        {"no launch recorded", {"--model", "m"}, {}, {}, {"--model", "m"}},
    };
    for (const auto& c : cases) {
        // A new pane for each case, because raceLossRestarted stays set after a restart and would
        // block the next race.
        const std::shared_ptr<Pane> pane = addPane(tab, c.name);
        launch(*pane, Harness::OpenCode);
        pane->bindNotifications(&state, false);
        pane->setHarness(Harness::OpenCode);
        pane->setExtraArgs(c.paneArgs);
        pane->setOpencodeLaunchArgs(c.launchArgs);
        pane->setOpencodeSessionID(c.session);
        emit monitorOf(*pane).toolEvent(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PortRaceLost));
        settle();
        ASSERT_TRUE(pane->opencode().raceLossRestarted) << c.name;
        // The pending command from launch() began with "claude". None of it may remain, since an
        // OpenCode command is built anew from the server options and the pane's own.
        EXPECT_EQ(pane->terminalController()->pendingCommandArgs(), server + c.options) << c.name;
        // The added continue flag must stay out of the pane's options; if it were stored there, it
        // would count as the pane's own from then on.
        EXPECT_EQ(pane->extraArgs(), c.paneArgs) << c.name;

        // Restarted again (from the pane's menu): still the same.
        tab->restartPane(pane, nullptr);
        // The first restart must not use up the recorded launch options, or a second one would
        // lose the continue flag.
        EXPECT_EQ(pane->terminalController()->pendingCommandArgs(), server + c.options) << c.name;
    }
}

TEST_F(PaneLifecycleTest, RestartKeepsTheCommandAndRenewsOnlyTheCredential)
{
    const std::shared_ptr<TerminalController> old = p->terminalController();
    const QUuid token = p->restartToken();
    tab->restartPane(p, nullptr);

    ASSERT_NE(p->terminalController(), old);
    EXPECT_NE(p->restartToken(), token);
    // Of "claude --mcp --continue" just the injected argument is dropped.
    EXPECT_EQ(p->terminalController()->pendingCommandArgs(), (QStringList{"claude", "--continue"}));
    // The old token is replaced and A=1 is kept. HOST=1 from the application environment doesn't
    // appear, so the list comes from the old controller and isn't put together afresh.
    EXPECT_EQ(p->terminalController()->pendingEnvironment(), (QStringList{"A=1", "ZENQUIL_MCP_TOKEN=new"}));
    EXPECT_EQ(p->terminalController()->pendingDirectory(), QStringLiteral("/src/app"));
    EXPECT_FALSE(p->isRestarting());
    // The old terminal is unwired: typing into it does nothing.
    EXPECT_FALSE(old->hasAttentionListener());
}

TEST_F(PaneLifecycleTest, AFailedRestartKeepsTheRunningProcessPortAndMonitor)
{
    injection->prepareSucceeds = false;
    // With this harness a restart also prepares a port, a password and a monitor, so a refusal has
    // more to leave untouched.
    p->setHarness(Harness::OpenCode);
    p->setOpencodePort(4100);
    p->setOpencodeServerPassword(QStringLiteral("old-password"));
    const std::shared_ptr<TerminalController> old = p->terminalController();
    PaneStatusMonitor* oldMonitor = p->statusLineMonitor();
    const QUuid token = p->restartToken();
    // The refusal comes from prepare(). The new values may replace the old ones only after it has
    // succeeded, which the comparisons below check one by one, down to the restart token.
    tab->restartPane(p, nullptr);

    EXPECT_EQ(p->terminalController(), old);
    EXPECT_EQ(p->statusLineMonitor(), oldMonitor);
    EXPECT_EQ(p->opencode().port, 4100);
    EXPECT_EQ(p->opencode().serverPassword, QStringLiteral("old-password"));
    EXPECT_EQ(p->restartToken(), token);
    // The failure is left on the pane as a setup state, while isRestarting is lowered again so
    // that another attempt can be made.
    ASSERT_TRUE(p->setupState());
    EXPECT_FALSE(p->isRestarting());
    // The prepared monitor was dropped without ever starting.
    EXPECT_EQ(*monitors->log, QStringList{"opencode monitor destroyed"});

    // Once preparation succeeds, the new server's port and monitor take over.
    injection->prepareSucceeds = true;
    tab->restartPane(p, nullptr);
    EXPECT_NE(p->terminalController(), old);
    EXPECT_NE(p->statusLineMonitor(), oldMonitor);
    EXPECT_EQ(p->opencode().port, 5100);
    EXPECT_EQ(p->opencode().serverPassword, QStringLiteral("new-password"));
}

TEST_F(PaneLifecycleTest, RestartDoesNothingWithoutControllerOrWhileRestarting)
{
    // The first of two conditions under which a restart is ignored: one is already marked as
    // running.
    p->setIsRestarting(true);
    const QUuid token = p->restartToken();
    tab->restartPane(p, nullptr);
    EXPECT_EQ(p->restartToken(), token);
    p->setIsRestarting(false);

    // The second condition is having no controller, and so no command to repeat. The pane must not
    // be left marked as restarting.
    p->installTerminalController(nullptr);
    tab->restartPane(p, nullptr);
    EXPECT_EQ(p->restartToken(), token);
    EXPECT_FALSE(p->isRestarting());
    // The logs aren't cleared in between, so the two empty lists cover both attempts: neither got
    // as far as preparing or making a monitor.
    EXPECT_TRUE(injection->calls.isEmpty());
    EXPECT_TRUE(monitors->made.isEmpty());
}

TEST_F(PaneLifecycleTest, ClosingTheFocusedPaneShutsItDownAndLeavesFocusMode)
{
    p->setCursorAgentControlPluginDirectory(QStringLiteral("/run/zenquil-cursor-mcp-x"));
    tab->setFocusedPane(p->id(), "test");
    state.addNotification(p->id(), "P", tab->id(), "T", false, PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
    // Entering focus mode may be traced too; clearing here leaves just the event that closing
    // causes.
    doubles.clearEvents();
    tab->closePane(p);

    // Comparing the whole list shows that P was revoked once and that Q, which stays open, wasn't
    // touched.
    EXPECT_EQ(doubles.credentials->revoked, QList<QUuid>{p->id()});
    EXPECT_FALSE(tab->focusedPaneID());
    const QList<Event> focus = eventsNamed(doubles.events(), "pane.focus_mode.changed");
    ASSERT_EQ(focus.size(), 1);
    EXPECT_EQ(focus[0].attributes.value("reason"), QStringLiteral("focused_pane_closed"));
    // The directory is handed over for removal and then forgotten by the pane, as the next line
    // checks.
    EXPECT_TRUE(injection->calls.contains("removePlugin /run/zenquil-cursor-mcp-x"));
    EXPECT_FALSE(p->cursorAgent().agentControlPluginDirectory);
    EXPECT_FALSE(p->terminalController());
    EXPECT_FALSE(p->statusLineMonitor());
    EXPECT_TRUE(state.notifications().isEmpty());
    EXPECT_EQ(tab->panes().size(), 1);

    // Closing a pane that is not focused leaves focus mode alone.
    auto r = addPane(tab, "R");
    tab->setFocusedPane(q->id(), "test");
    // R has neither a controller nor a monitor, so this also shows that such a pane can be closed.
    tab->closePane(r);
    EXPECT_EQ(tab->focusedPaneID(), q->id());
}

TEST(CloseTabTest, SelectsTheLastRemainingTabAndItsFirstPane)
{
    struct Case {
        const char* name;
        int active;   // index of the active tab before
        int closed;   // index of the closed tab
        int expected; // index (in the original list) of the active tab after, -1: none
    };
    // With A, B and C, closing the active B leaves A and C, and the last one, C at index 2, is
    // selected rather than a neighbour on the left. Closing C leaves B as the last. Closing a tab
    // that isn't active keeps A.
    const std::vector<Case> cases{
        {"middle active closed", 1, 1, 2},
        {"last active closed", 2, 2, 1},
        {"first active closed", 0, 0, 2},
        {"other tab closed", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, so the counts of 1 save and 2 revocations hold for a single
        // closing.
        ScopedWorkspaceDoubles doubles;
        AppState state;
        QList<std::shared_ptr<Tab>> tabs{makeTab("A"), makeTab("B"), makeTab("C")};
        for (const auto& t : tabs) {
            addPane(t, t->name() + "1");
            addPane(t, t->name() + "2");
        }
        // The new active tab remembers and focuses its second pane; the first still wins.
        tabs[2]->setFocusedPane(tabs[2]->panes()[1]->id(), "test");
        tabs[2]->setLastActivePaneID(tabs[2]->panes()[1]->id());
        state.setTabs(tabs);
        state.setActiveTabID(tabs[c.active]->id());
        // The second pane is made active, so that keeping it can be told apart from falling back
        // to the first.
        state.setActivePaneID(tabs[c.active]->panes()[1]->id());

        state.closeTab(tabs[c.closed]);
        EXPECT_EQ(state.tabs().size(), 2);
        EXPECT_EQ(state.activeTabID(), tabs[c.expected]->id());
        // If the active tab was closed, the first pane of its successor is expected. Otherwise the
        // active pane must not move.
        const QUuid expectedPane = c.active == c.closed ? tabs[c.expected]->panes()[0]->id()
                                                        : tabs[c.active]->panes()[1]->id();
        EXPECT_EQ(state.activePaneID(), expectedPane);
        EXPECT_EQ(doubles.sessionSaver->saves(), 1);
        // One revocation for each of the two panes in the closed tab.
        EXPECT_EQ(doubles.credentials->revoked.size(), 2);
    }
}

TEST(CloseTabTest, DropsThePanesNotificationsAndForgetsThePanes)
{
    ScopedWorkspaceDoubles doubles;
    AppState state;
    auto a = makeTab("A");
    auto b = makeTab("B");
    auto a1 = addPane(a, "A1");
    auto b1 = addPane(b, "B1");
    auto log = std::make_shared<QStringList>();
    // Only A1 gets a controller and a monitor, so that their release can be checked after the tab
    // is closed.
    a1->installTerminalController(std::make_shared<TerminalController>());
    a1->installStatusLineMonitor(std::make_unique<FakeStatusMonitor>("A1", log));
    state.setTabs({a, b});
    state.setActiveTabID(a->id());
    // Builds entries without going through the state, which allows a pane to be paired with a tab
    // it doesn't belong to.
    const auto entry = [](const Pane& pane, const Tab& tab) {
        return PaneNotification::attention(pane.id(), pane.name(), tab.id(), tab.name(), false,
                                           PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
    };
    // The last entry names the closed tab but a pane of the other tab: it stays.
    state.setNotifications({entry(*b1, *b), entry(*a1, *a), entry(*b1, *a)});

    // Entries are dropped by pane and not by the tab they name: of the three just A1's goes, and
    // the second one left still carries the id of the closed tab.
    state.closeTab(a);
    ASSERT_EQ(state.notifications().size(), 2);
    EXPECT_EQ(state.notifications()[1].tabID, a->id());
    EXPECT_FALSE(a1->terminalController());
    EXPECT_FALSE(a1->statusLineMonitor());
    EXPECT_TRUE(log->contains("A1 stop"));
    EXPECT_TRUE(doubles.notifications->calls.contains("forgetPane " + Uuid::format(a1->id())));

    // Closing the last tab leaves nothing to select, so both active ids become empty. The two
    // entries of B1 go with it, including the one that names tab A, and the list written by this
    // second save is empty.
    state.closeTab(b);
    EXPECT_TRUE(state.tabs().isEmpty());
    EXPECT_FALSE(state.activeTabID());
    EXPECT_FALSE(state.activePaneID());
    EXPECT_EQ(doubles.sessionSaver->saves(), 2);
    EXPECT_TRUE(doubles.sessionSaver->savedNotifications.last().isEmpty());
}

} // namespace
} // namespace zenquil
