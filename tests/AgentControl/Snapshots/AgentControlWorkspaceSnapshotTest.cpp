/*
 * Checks the workspace, tab and pane records that a snapshot builder makes from live panes, tabs
 * and settings. The fixture builds a fixed workspace, a test changes one part of it or adds a pane
 * of its own, and the builder is then asked for a record whose fields are compared with expected
 * values. Whole documents are compared with golden files, while the rules for activity, process
 * state, redaction and selection are walked through as tables of cases. Tests that build their own
 * panes borrow the suite's shared terminal controllers and have to take them off again.
 */
#include "SnapshotFixture.h"

#include "Workspace/PaneActivityRules.h"
#include "Workspace/PaneToolEvent.h"

namespace zenquil::snapshots {
namespace {

using Claude = PaneStatusMonitor::ClaudeLifecycle;
using Cursor = PaneStatusMonitor::CursorLifecycle;

// Deriving gives these tests a suite name of their own; the fixture's shared processes start
// before the first of them and are ended after the last.
class AgentControlWorkspaceSnapshotTest : public SnapshotFixture {};

// One document for each caller scope: global, a tab caller in the tab that is not active, and a
// pane caller whose own pane is the active one.
TEST_F(AgentControlWorkspaceSnapshotTest, DocumentsMatchGoldenForEachScope)
{
    struct Case {
        const char* file;
        AgentControlSource source;
    };
    const Case cases[] = {
        {"workspace-global.json", globalCaller()},
        {"workspace-tab-backend.json", caller(AgentControlScope::Tab, backendID, cursorID)},
        {"workspace-pane-claude-main.json", caller(AgentControlScope::Pane, frontendID, claudeMainID)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // An assertion that fails inside the helper returns from the helper alone, so the loop
        // still goes on to the remaining documents; the trace above tells which one failed.
        expectGolden(QString::fromLatin1(c.file), [&](JsonWriter& w) { builder.workspaceSnapshot(c.source).writeJson(w); });
    }

    // What is served is the compact form, with "/" escaped.
    const QByteArray compact = builder.workspaceSnapshot(globalCaller()).toJson();
    // The golden files are pretty-printed and cannot show this. The second search covers string
    // values as well as separators, so fixture text that reaches this document must not hold a
    // colon followed by a space.
    EXPECT_FALSE(compact.contains('\n'));
    EXPECT_FALSE(compact.contains(": "));
    // Frontend was created with "/work/frontend/". The closing quote in the searched text
    // therefore also demands that the trailing slash has been dropped.
    EXPECT_TRUE(compact.contains(R"("directory":"\/work\/frontend")"));
}

// Active tab, active pane and focused pane are each left empty when they lie outside the caller's
// scope, so a caller learns nothing about a selection it cannot see.
TEST_F(AgentControlWorkspaceSnapshotTest, SelectionIsReportedOnlyWithinWhatTheCallerSees)
{
    struct Case {
        const char* name;
        AgentControlSource source;
        std::optional<QUuid> activeTab;
        std::optional<QUuid> activePane;
        std::optional<QUuid> focusedPane; // of the first tab record
        QString tabActivity;
    };
    // The tab's activity follows the same limits. Frontend holds a working Claude pane, a Codex
    // pane waiting on a bell and an idle shell: a global or tab caller gets "waiting", the most
    // urgent of the three, while a pane caller gets the activity of its own pane, so Claude main
    // reads "working" and Shell reads "idle".
    const Case cases[] = {
        {"global", globalCaller(), frontendID, claudeMainID, claudeMainID, QStringLiteral("waiting")},
        {"tab of the active tab", caller(AgentControlScope::Tab, frontendID, shellID), frontendID, claudeMainID,
         claudeMainID, QStringLiteral("waiting")},
        {"tab not active", caller(AgentControlScope::Tab, backendID, cursorID), std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("stopped")},
        {"the active pane itself", caller(AgentControlScope::Pane, frontendID, claudeMainID), frontendID, claudeMainID,
         claudeMainID, QStringLiteral("working")},
        // Its own tab is active, but neither the active nor the focused pane is its own.
        {"another pane of the active tab", caller(AgentControlScope::Pane, frontendID, codexHelperID), frontendID,
         std::nullopt, std::nullopt, QStringLiteral("waiting")},
        {"pane without a process", caller(AgentControlScope::Pane, frontendID, shellID), frontendID, std::nullopt,
         std::nullopt, QStringLiteral("idle")},
    };
    for (const Case& c : cases) {
        const AgentControlWorkspaceSnapshot snapshot = builder.workspaceSnapshot(c.source);
        EXPECT_EQ(snapshot.activeTabID, c.activeTab) << c.name;
        EXPECT_EQ(snapshot.activePaneID, c.activePane) << c.name;
        // Fatal on purpose, as first() below must not be called on an empty list.
        ASSERT_FALSE(snapshot.tabs.isEmpty()) << c.name;
        EXPECT_EQ(snapshot.tabs.first().focusedPaneID, c.focusedPane) << c.name;
        EXPECT_EQ(snapshot.tabs.first().activity, c.tabActivity) << c.name;
    }

    // An active pane of another tab is not the active tab's pane.
    appState.setActivePaneID(cursorID);
    EXPECT_EQ(builder.workspaceSnapshot(globalCaller()).activePaneID, std::nullopt);
    appState.setActiveTabID(std::nullopt);
    EXPECT_EQ(builder.workspaceSnapshot(globalCaller()).activeTabID, std::nullopt);

    appState.setTabs({});
    const AgentControlWorkspaceSnapshot empty = builder.workspaceSnapshot(globalCaller());
    // A missing selection is left out of the document, not written as null, so a workspace without
    // tabs comes down to the empty array.
    EXPECT_EQ(empty.toJson(), QByteArray(R"({"tabs":[]})"));
}

// Backend is also the tab of the merged pull request notification, but that notification's pane is
// not in the tab, so it does not raise the tab to "waiting".
TEST_F(AgentControlWorkspaceSnapshotTest, TabActivityIsTheMostUrgentOfItsVisiblePanes)
{
    // Backend: idle, idle and stopped; a pane that starts working outranks the stop.
    EXPECT_EQ(builder.tabSnapshot(*backend, globalCaller()).activity, QStringLiteral("stopped"));
    // The flag goes to the monitor of a Claude pane that held a reported stop. That pane then
    // counts as working, and the tab rises from "stopped" to "working" although its other two
    // panes stay idle.
    claudeStopped->statusLineMonitor()->setIsOpenCodeWorking(true);
    EXPECT_EQ(builder.tabSnapshot(*backend, globalCaller()).activity, QStringLiteral("working"));

    // This tab is never put into appState: the builder takes the tab itself, so a record can be
    // made for one that the workspace does not list.
    const std::shared_ptr<Tab> empty = Tab::create(Uuid::create(), QStringLiteral("Empty"), QStringLiteral("/"));
    const AgentControlTabSnapshot snapshot = builder.tabSnapshot(*empty, globalCaller());
    EXPECT_EQ(snapshot.activity, QStringLiteral("idle"));
    EXPECT_TRUE(snapshot.panes.isEmpty());
    // The root is nothing but a slash, so the trimming that Frontend's directory gets must leave
    // this one alone.
    EXPECT_EQ(snapshot.directory, QStringLiteral("/"));
}

// Each case builds a fresh pane from three independent inputs, namely its process, what its
// monitor says and whether a notification names it, then checks the two texts derived from them. A
// notification wins over everything, even without a process; after that the monitor counts just
// while the process runs.
TEST_F(AgentControlWorkspaceSnapshotTest, PaneActivityAndProcessStateFollowTheirRules)
{
    // None leaves the pane without a controller, while NeverStarted gives it one whose process was
    // not launched. Both have to read "idle".
    enum class Process { None, NeverStarted, Running, Exited };
    // Filled by position in the table, so the order of these fields matters; whatever a case
    // leaves out stays unknown or false.
    struct Script {
        std::optional<QString> sessionState;
        Claude claude = Claude::Unknown;
        Cursor cursor = Cursor::Unknown;
        bool openCodeWorking = false;
    };
    struct Case {
        const char* name;
        Process process;
        // Empty means that no monitor is installed at all, which is not the same as a Script{}
        // whose monitor has nothing to report.
        std::optional<Script> monitor;
        bool notified;
        const char* processState;
        const char* activity;
    };
    // Take "exited while the monitor still works": the session is busy and Claude is working, yet
    // the activity is "idle", because the process has ended. Add a notification to an exited pane
    // and it becomes "waiting", with the process state still "exited".
    const Case cases[] = {
        {"no terminal", Process::None, std::nullopt, false, "idle", "idle"},
        {"no terminal but a notification", Process::None, std::nullopt, true, "idle", "waiting"},
        {"never started", Process::NeverStarted, Script{std::nullopt, Claude::Working}, false, "idle", "idle"},
        {"exited while the monitor still works", Process::Exited, Script{QStringLiteral("busy"), Claude::Working}, false,
         "exited", "idle"},
        {"exited with a notification", Process::Exited, Script{}, true, "exited", "waiting"},
        {"running shell without monitor", Process::Running, std::nullopt, false, "running", "idle"},
        {"session busy", Process::Running, Script{QStringLiteral("busy")}, false, "running", "working"},
        {"session retry beats a Claude stop", Process::Running, Script{QStringLiteral("retry"), Claude::Stopped}, false,
         "running", "working"},
        {"session text is exact", Process::Running, Script{QStringLiteral("Busy")}, false, "running", "idle"},
        {"Claude working", Process::Running, Script{std::nullopt, Claude::Working}, false, "running", "working"},
        {"OpenCode working", Process::Running, Script{std::nullopt, Claude::Unknown, Cursor::Unknown, true}, false,
         "running", "working"},
        {"Claude stopped", Process::Running, Script{std::nullopt, Claude::Stopped}, false, "running", "stopped"},
        {"Cursor's lifecycle does not count", Process::Running, Script{std::nullopt, Claude::Unknown, Cursor::Working},
         false, "running", "idle"},
        {"Cursor stop does not count either", Process::Running, Script{std::nullopt, Claude::Unknown, Cursor::Stopped},
         false, "running", "idle"},
        {"a notification beats work", Process::Running, Script{QStringLiteral("busy"), Claude::Working}, true,
         "running", "waiting"},
    };
    const std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), QStringLiteral("Rules"), QStringLiteral("/work/rules"));
    for (const Case& c : cases) {
        const std::shared_ptr<Pane> pane = addPane(tab, Uuid::create(), QString::fromLatin1(c.name), Harness::Claude, std::nullopt);
        // Process::None has no branch here; the pane stays as addPane made it.
        if (c.process == Process::NeverStarted)
            pane->installTerminalController(std::make_shared<TerminalController>());
        else if (c.process == Process::Running)
            pane->installTerminalController(running);
        else if (c.process == Process::Exited)
            pane->installTerminalController(exited);
        if (c.monitor) {
            ScriptedMonitor* monitor = installMonitor(*pane);
            if (c.monitor->sessionState) {
                // Data is set for cases with a session text alone, so the others also cover a
                // monitor that was never given status data.
                StatusLineData data;
                data.sessionStatus = StatusLineData::SessionStatus{c.monitor->sessionState};
                monitor->setCurrentData(data);
            }
            // The three setters write to one shared activity. A case gives at most one of them a
            // real state, and the unknown or false passed to the others has to leave that state
            // standing.
            monitor->setClaudeLifecycle(c.monitor->claude);
            monitor->setCursorLifecycle(c.monitor->cursor);
            monitor->setIsOpenCodeWorking(c.monitor->openCodeWorking);
        }
        QList<PaneNotification> notifications;
        if (c.notified) {
            // An id, a pane and a kind are enough to make the pane wait. The kind is one of
            // OpenCode's although the pane runs Claude, so the match goes by pane and not by tool.
            PaneNotification notification;
            notification.id = Uuid::create();
            notification.paneID = pane->id();
            notification.kind = NotificationKind::OpenCodeStop;
            notifications << notification;
        }
        // Set even when the list is empty, which removes the fixture's notifications and the one
        // left by the previous case.
        appState.setNotifications(notifications);

        const AgentControlPaneSnapshot snapshot = builder.paneSnapshot(*pane);
        EXPECT_EQ(snapshot.processState, QString::fromLatin1(c.processState)) << c.name;
        EXPECT_EQ(snapshot.activity, QString::fromLatin1(c.activity)) << c.name;
        // TearDown walks the tabs in appState and this tab is not among them, so the controller,
        // which outlives the pane, is taken off here.
        pane->installTerminalController(nullptr);
    }
}

// What survives is a long flag up to its first "=", the dash and letter of a short flag, and a
// lone dash. Anything else is withheld whole, including an empty argument and " --spaced", which
// starts with a space and not with a dash.
TEST_F(AgentControlWorkspaceSnapshotTest, ExtraArgumentsKeepFlagNamesOnly)
{
    struct Case {
        QString argument;
        QString redacted;
    };
    // The short flag shows why the cut cannot simply be made at "=": "-psec=ret" cut there would
    // still show "sec". Its first two characters are kept instead, giving "-p<redacted>", and the
    // "=" is shown just where it directly follows the letter, as in "-c=a=b".
    const Case cases[] = {
        {QStringLiteral("--continue"), QStringLiteral("--continue")},
        {QStringLiteral("--model"), QStringLiteral("--model")},
        {QStringLiteral("opus"), QStringLiteral("<redacted>")},
        {QStringLiteral("--api-key=sk-1"), QStringLiteral("--api-key=<redacted>")},
        {QStringLiteral("-c=a=b"), QStringLiteral("-c=<redacted>")},
        {QStringLiteral("--empty="), QStringLiteral("--empty=<redacted>")},
        {QStringLiteral("-"), QStringLiteral("-")},
        {QString(), QStringLiteral("<redacted>")},
        {QStringLiteral("key=value"), QStringLiteral("<redacted>")},
        {QStringLiteral(" --spaced"), QStringLiteral("<redacted>")},
        // A secret in each form an option's value may take: apart, glued to a short flag, or
        // after "=".
        {QStringLiteral("-p"), QStringLiteral("-p")},
        {QStringLiteral("secret"), QStringLiteral("<redacted>")},
        {QStringLiteral("-psecret"), QStringLiteral("-p<redacted>")},
        {QStringLiteral("-p=secret"), QStringLiteral("-p=<redacted>")},
        {QStringLiteral("-psec=ret"), QStringLiteral("-p<redacted>")},
        {QStringLiteral("--password"), QStringLiteral("--password")},
        {QStringLiteral("--password=secret"), QStringLiteral("--password=<redacted>")},
        // Bundled short flags cannot be told from a glued value, so they are withheld too.
        {QStringLiteral("-abc"), QStringLiteral("-a<redacted>")},
    };
    // The function sees one argument without its neighbours, so it cannot tell "opus" after
    // "--model" from a secret after "-p" and withholds both.
    for (const Case& c : cases)
        EXPECT_EQ(AgentControlSnapshotBuilder::redactedExtraArgument(c.argument), c.redacted) << c.argument.toStdString();

    // Same count and order in the pane record.
    EXPECT_EQ(builder.paneSnapshot(*claudeMain).extraArgs,
              (QStringList{QStringLiteral("--continue"), QStringLiteral("--api-token=<redacted>"),
                           QStringLiteral("--mcp-token"), QStringLiteral("<redacted>"), QStringLiteral("<redacted>"),
                           QStringLiteral("-"), QStringLiteral("-c=<redacted>")}));
}

// Panes hold a profile id; the name and the layout are looked up in the settings when the record
// is made. The steps cover a profile that exists, one that is gone, one without a layout and one
// renamed later.
TEST_F(AgentControlWorkspaceSnapshotTest, PaneRecordsReadProfilesAndLayoutsAsTheyAreNow)
{
    // Its own profile's layout; a deleted profile keeps the id and falls back to the global one.
    EXPECT_EQ(builder.paneSnapshot(*claudeMain).statusLineConfig, settings.profiles().first().statusLineConfig);
    const AgentControlPaneSnapshot orphan = builder.paneSnapshot(*opencode);
    EXPECT_EQ(orphan.profileID, deletedProfileID);
    EXPECT_EQ(orphan.profileName, std::nullopt);
    // The global layout holds "model" and "cost" and Reviewer's holds "context", so taking one for
    // the other would fail these comparisons.
    EXPECT_EQ(orphan.statusLineConfig, settings.statusLineConfig());

    // A profile without a layout of its own also gives the global layout.
    EXPECT_EQ(builder.paneSnapshot(*codexHelper).profileName, QStringLiteral("Quick Codex"));
    EXPECT_EQ(builder.paneSnapshot(*codexHelper).statusLineConfig, settings.statusLineConfig());

    // Index 0 is Reviewer, the profile of both Claude panes. The panes were created before the
    // rename, so a name copied at creation would show up here as the old one.
    QList<Profile> renamed = settings.profiles();
    renamed[0].name = QStringLiteral("Renamed");
    settings.setProfiles(renamed);
    EXPECT_EQ(builder.paneSnapshot(*claudeStopped).profileName, QStringLiteral("Renamed"));

    // A pane with no folder of its own and no tab has no worktree path.
    Pane::Creation creation;
    creation.id = Uuid::create();
    creation.name = QStringLiteral("Detached");
    const std::shared_ptr<Pane> detached = Pane::create(creation);
    EXPECT_EQ(builder.paneSnapshot(*detached).worktreePath, std::nullopt);
    // One without its own folder lives in the managed location named after it.
    EXPECT_EQ(builder.paneSnapshot(*shell).worktreePath, QStringLiteral("/work/frontend/.zenquil/worktrees/Shell"));
}

} // namespace
} // namespace zenquil::snapshots

namespace zenquil::snapshots {
namespace {

// Every tool's report lands in the one activity; the per-tool views, the pane indicator and
// what Agent Control serves all read it, so none of them can disagree with another.
TEST_F(AgentControlWorkspaceSnapshotTest, EachToolsReportLandsInTheOneActivityEveryReaderSees)
{
    using State = PaneActivity::State;
    using Activity = PaneToolEvent::Activity;
    // One report and what each reader must make of it. The indicator and the agents' activity are
    // listed apart because they differ for Cursor: its working pane shows as Working but is served
    // as "idle".
    struct Case {
        Harness tool;
        Activity report;
        bool kept;           // the monitor took the report (its change signal fired)
        State state;         // the one activity's state afterwards
        State claudeView;
        State cursorView;
        bool openCodeWorking;
        PaneActivityState indicator;
        const char* agentActivity;
        const char* wireLifecycle;
    };
    // OpenCode's stop is the subtle row: the state stays Unknown, yet the report is kept, the
    // change signal fires and the activity names OpenCode as its tool. Reports for Codex and Shell
    // change nothing.
    const Case cases[] = {
        {Harness::Claude, Activity::Working, true, State::Working, State::Working, State::Unknown, false,
         PaneActivityState::Working, "working", "working"},
        {Harness::Claude, Activity::Stopped, true, State::Stopped, State::Stopped, State::Unknown, false,
         PaneActivityState::Stopped, "stopped", "stopped"},
        // Agents do not read Cursor's lifecycle; the pane's indicator does.
        {Harness::Cursor, Activity::Working, true, State::Working, State::Unknown, State::Working, false,
         PaneActivityState::Working, "idle", "unknown"},
        {Harness::Cursor, Activity::Stopped, true, State::Stopped, State::Unknown, State::Stopped, false,
         PaneActivityState::Stopped, "idle", "unknown"},
        {Harness::OpenCode, Activity::Working, true, State::Working, State::Unknown, State::Unknown, true,
         PaneActivityState::Working, "working", "unknown"},
        // OpenCode only says whether it works: its stop is no stopped state.
        {Harness::OpenCode, Activity::Stopped, true, State::Unknown, State::Unknown, State::Unknown, false,
         PaneActivityState::Idle, "idle", "unknown"},
        {Harness::Codex, Activity::Working, false, State::Unknown, State::Unknown, State::Unknown, false,
         PaneActivityState::Idle, "idle", "unknown"},
        {Harness::Shell, Activity::Working, false, State::Unknown, State::Unknown, State::Unknown, false,
         PaneActivityState::Idle, "idle", "unknown"},
    };
    const std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), QStringLiteral("Tools"), QStringLiteral("/work/tools"));
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(harnessRawValue(c.tool)).arg(int(c.report)).toStdString());
        const std::shared_ptr<Pane> pane = addPane(tab, Uuid::create(), harnessRawValue(c.tool), c.tool, std::nullopt);
        // Needed for the expected values: without a running process the served activity would be
        // "idle" whatever the monitor holds.
        pane->installTerminalController(running);
        ScriptedMonitor* monitor = installMonitor(*pane);
        int changes = 0;
        // The listeners capture this iteration's locals by reference and stay connected as long as
        // the monitor lives, so reports to this monitor have to stay within the iteration.
        QObject::connect(monitor, &PaneStatusMonitor::activityChanged, [&] { ++changes; });
        // Stays empty until the event arrives, so the comparison below also proves that the event
        // was sent, even for a report that was not kept.
        std::optional<PaneActivity> seenByListeners;
        QObject::connect(monitor, &PaneStatusMonitor::toolEvent,
                         [&](const PaneToolEvent&) { seenByListeners = monitor->activity(); });

        monitor->reportToolEvent(PaneToolEvent::activityChanged(c.tool, c.report));

        // Counted before the clearing report further down, which may fire the signal again.
        EXPECT_EQ(changes, c.kept ? 1 : 0);
        EXPECT_EQ(monitor->activity().state, c.state);
        if (c.kept) {
            EXPECT_EQ(monitor->activity().tool, c.tool);
        }
        // Listeners of the event already read the new activity.
        EXPECT_EQ(seenByListeners, monitor->activity());
        EXPECT_EQ(monitor->claudeLifecycle(), c.claudeView);
        EXPECT_EQ(monitor->cursorLifecycle(), c.cursorView);
        EXPECT_EQ(monitor->isOpenCodeWorking(), c.openCodeWorking);
        EXPECT_EQ(PaneActivityRules::paneState(*pane, {}), c.indicator);
        // The fixture's two notifications name other panes, so neither can turn this new pane's
        // activity into "waiting".
        EXPECT_EQ(builder.paneSnapshot(*pane).activity, QString::fromLatin1(c.agentActivity));
        const AgentControlPaneStatusSnapshot status = builder.paneStatusSnapshot(*pane);
        EXPECT_EQ(status.claudeLifecycle, QString::fromLatin1(c.wireLifecycle));
        EXPECT_EQ(status.isOpenCodeWorking, c.openCodeWorking);

        // The end of the tool's turn report (as a stopped monitor gives) leaves nothing behind.
        monitor->reportToolEvent(PaneToolEvent::activityChanged(c.tool, Activity::Unknown));
        EXPECT_EQ(monitor->activity().state, State::Unknown);
        EXPECT_EQ(PaneActivityRules::paneState(*pane, {}), PaneActivityState::Idle);
        EXPECT_EQ(builder.paneStatusSnapshot(*pane).claudeLifecycle, QStringLiteral("unknown"));
        pane->installTerminalController(nullptr);
    }
}

// The per-tool setters are views too: clearing one tool's view keeps another tool's activity.
TEST_F(AgentControlWorkspaceSnapshotTest, ClearingOneToolsViewKeepsAnotherToolsActivity)
{
    // No pane or process is involved; the setters and views of the monitor are tested alone.
    ScriptedMonitor monitor(Harness::OpenCode);
    monitor.setIsOpenCodeWorking(true);
    monitor.setClaudeLifecycle(PaneStatusMonitor::ClaudeLifecycle::Unknown);
    monitor.setCursorLifecycle(PaneStatusMonitor::CursorLifecycle::Unknown);
    EXPECT_TRUE(monitor.isOpenCodeWorking());
    // Here the activity is OpenCode's own, so the same kind of call does clear it. The lines after
    // this try the reverse: an OpenCode "not working" must not wipe out a stop reported by Claude.
    monitor.setIsOpenCodeWorking(false);
    EXPECT_EQ(monitor.activity().state, PaneActivity::State::Unknown);
    monitor.setClaudeLifecycle(PaneStatusMonitor::ClaudeLifecycle::Stopped);
    monitor.setIsOpenCodeWorking(false);
    EXPECT_EQ(monitor.claudeLifecycle(), PaneStatusMonitor::ClaudeLifecycle::Stopped);
}

} // namespace
} // namespace zenquil::snapshots
