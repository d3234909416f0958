#include "Models/AppSettings.h"
#include "Platform/Process/ConversationHistory.h"
#include "Platform/Settings/RejectedFileCopy.h"
#include "Platform/Tracing/AppLog.h"
#include "Services/Session/SessionPersistence.h"
#include "Services/Session/SessionRestore.h"
#include "Platform/Terminal/TerminalController.h"
#include "Services/Launch/LaunchTestDoubles.h"
#include "Services/Launch/PaneLauncher.h"
#include "Services/StatusMonitor/OpenCode/HostileSessionIDs.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace zenquil {
namespace {

using testing::ScopedWorkspaceDoubles;
using Request = PaneLauncher::AddPaneRequest;

const QUuid kTab1 = *Uuid::parse(QStringLiteral("11111111-1111-1111-1111-111111111111"));
const QUuid kTab2 = *Uuid::parse(QStringLiteral("22222222-2222-2222-2222-222222222222"));

PersistedPane storedPane(const QString& name, Harness harness, std::optional<QString> folder,
                         QStringList args = {}, std::optional<bool> injection = true)
{
    PersistedPane p;
    p.id = Uuid::create();
    p.name = name;
    p.harness = harness;
    p.worktreeDirectory = std::move(folder);
    p.extraArgs = std::move(args);
    p.agentControlInjectionEnabled = injection;
    return p;
}

// Real folders in a private home; panes are made from the requests, which are kept.
class SessionRestoreTest : public ::testing::Test {
protected:
    SessionRestoreTest()
    {
        RejectedFileCopy::resetForTesting();
        QDir().mkpath(tabFolder);
    }

    QString folder(const QString& relative)
    {
        const QString path = tabFolder + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

    SessionRestore::PaneCreator creator()
    {
        return [this](const std::shared_ptr<Tab>& tab, const Request& request) {
            requests << request;
            Pane::Creation c;
            c.id = *request.id;
            c.name = request.name;
            c.harness = request.harness;
            c.worktreeDirectory = request.worktreeDirectory;
            c.tab = tab;
            std::shared_ptr<Pane> pane = Pane::create(c);
            tab->appendPane(pane);
            return pane;
        };
    }

    // What the tool's own store holds after one conversation in `folder`.
    void giveConversation(Harness harness, const QString& folder)
    {
        QString file;
        QByteArray bytes;
        if (harness == Harness::Claude) {
            file = home.home() + "/.claude/projects/" + ConversationHistory::claudeProjectName(folder) + "/s.jsonl";
            bytes = QStringLiteral(R"({"type":"user","isSidechain":false,"entrypoint":"cli","cwd":"%1"})")
                        .arg(folder)
                        .toUtf8();
        } else if (harness == Harness::Cursor) {
            file = home.home() + "/.cursor/chats/"
                + QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Md5).toHex() + "/c/store.db";
            bytes = "SQLite format 3";
        } else {
            return;
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    PersistedSession oneTab(QList<PersistedPane> panes)
    {
        PersistedSession s;
        s.tabs << PersistedTab{kTab1, QStringLiteral("App"), tabFolder, std::nullopt, std::move(panes)};
        return s;
    }

    testing::ScopedTestHome home;
    ScopedWorkspaceDoubles doubles;
    AppSettings settings;
    AppState state;
    QList<Request> requests;
    const QString tabFolder = home.path(QStringLiteral("work/app"));
};

TEST_F(SessionRestoreTest, WorkingFolderFollowsTheStoredPathOrTheEarlierPlaces)
{
    const QString managed = folder(QStringLiteral(".zenquil/worktrees/fix"));
    const QString tree = folder(QStringLiteral(".tree/old"));
    folder(QStringLiteral(".zenquil/worktrees/both"));
    folder(QStringLiteral(".tree/both"));
    struct Case {
        const char* name;
        PersistedPane pane;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"stored folder, standardised", storedPane("x", Harness::Codex, managed + "/../fix/./"), managed},
        {"stored folder gone", storedPane("x", Harness::Claude, tabFolder + "/gone"), std::nullopt},
        {"codex without a folder", storedPane("fix", Harness::Codex, std::nullopt), std::nullopt},
        {"claude: managed place", storedPane("fix", Harness::Claude, std::nullopt), managed},
        {"claude: .tree place", storedPane("old", Harness::Claude, QString()), tree},
        {"claude: managed place first", storedPane("both", Harness::Claude, std::nullopt),
         tabFolder + "/.zenquil/worktrees/both"},
        {"claude: found nowhere", storedPane("nowhere", Harness::Claude, std::nullopt), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionRestore::workingFolder(c.pane, tabFolder), c.expected);
    }
}

// Claude Code and Cursor continue only where their own store shows a conversation for the
// pane's folder, OpenCode only its own session by its id; the pane keeps the arguments it was
// stored with either way.
TEST_F(SessionRestoreTest, ArgumentsResumeEachToolWhereItHasAConversation)
{
    struct Case {
        const char* name;
        Harness harness;
        QStringList stored;
        std::optional<QString> session;
        bool continueOnRestart;
        bool conversation;
        QStringList expectedLaunch;
        std::optional<QString> expectedResume;
        const char* cursorResult; // nullptr: no span
    };
    const std::vector<Case> cases{
        {"claude continues its conversation", Harness::Claude, {"--model", "x"}, {}, true, true,
         {"--continue", "--model", "x"}, {}, nullptr},
        {"claude without a conversation starts fresh", Harness::Claude, {"--model", "x"}, {}, true, false,
         {"--model", "x"}, {}, nullptr},
        {"claude drops an earlier --continue with nothing to continue", Harness::Claude, {"--continue", "-v"}, {},
         true, false, {"-v"}, {}, nullptr},
        {"claude off drops it too", Harness::Claude, {"--continue"}, {}, false, false, {}, {}, nullptr},
        {"claude off keeps one that has a conversation", Harness::Claude, {"--continue"}, {}, false, true,
         {"--continue"}, {}, nullptr},
        {"claude already resumes", Harness::Claude, {"--resume=a"}, {}, true, true, {"--resume=a"}, {}, nullptr},
        {"claude off unchanged", Harness::Claude, {}, {}, false, true, {}, {}, nullptr},
        {"cursor injected", Harness::Cursor, {}, {}, true, true, {"--continue"}, {}, "injected"},
        {"cursor already configured", Harness::Cursor, {"--continue"}, {}, true, true, {"--continue"}, {},
         "already_configured"},
        {"cursor without a conversation", Harness::Cursor, {"--continue"}, {}, true, false, {}, {},
         "no_conversation"},
        {"cursor disabled", Harness::Cursor, {}, {}, false, true, {}, {}, "disabled"},
        {"opencode resumes its session", Harness::OpenCode, {"-m", "x"}, "ses_1", true, false, {"-m", "x"}, "ses_1",
         nullptr},
        // Its continue flag would take the repository's last session, another pane's.
        {"opencode without session starts a new one", Harness::OpenCode, {"-m"}, {}, true, false, {"-m"}, {},
         nullptr},
        {"opencode with no arguments starts a new one", Harness::OpenCode, {}, {}, true, false, {}, {}, nullptr},
        {"opencode with its own --session keeps it alone", Harness::OpenCode, {"--session", "s"}, "ses_1", true, false,
         {"--session", "s"}, {}, nullptr},
        {"opencode keeps the user's --continue", Harness::OpenCode, {"--continue"}, {}, true, false, {"--continue"},
         {}, nullptr},
        {"opencode keeps the user's --continue beside its session", Harness::OpenCode, {"--continue", "-m", "x"},
         "ses_1", true, false, {"--continue", "-m", "x"}, "ses_1", nullptr},
        {"opencode off keeps the user's --continue", Harness::OpenCode, {"--continue"}, {}, false, false,
         {"--continue"}, {}, nullptr},
        {"opencode off resumes nothing", Harness::OpenCode, {}, "ses_1", false, false, {}, {}, nullptr},
        {"codex unchanged", Harness::Codex, {"--full-auto"}, {}, true, false, {"--full-auto"}, {}, nullptr},
    };
    const QString wt = folder(QStringLiteral(".zenquil/worktrees/p"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.home() + "/.claude").removeRecursively();
        QDir(home.home() + "/.cursor").removeRecursively();
        if (c.conversation)
            giveConversation(c.harness, wt);
        AppState fresh;
        requests.clear();
        doubles.clearEvents();
        settings.setContinueOnRestart(c.continueOnRestart);
        PersistedPane pane = storedPane("p", c.harness, wt, c.stored);
        pane.opencodeSessionID = c.session;
        SessionRestore::apply(fresh, settings, oneTab({pane}), creator());

        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].extraArgs, c.stored) << "what the pane keeps and the session stores";
        EXPECT_EQ(requests[0].launchArgs.value_or(requests[0].extraArgs), c.expectedLaunch);
        EXPECT_EQ(requests[0].resumeOpencodeSessionID, c.expectedResume);
        QList<TracingService::RecordedEvent> spans;
        for (const auto& e : doubles.events())
            if (e.name == "session.pane.restore.continuation")
                spans << e;
        ASSERT_EQ(spans.size(), c.cursorResult ? 1 : 0);
        if (c.cursorResult) {
            EXPECT_EQ(spans[0].attributes.value("result"), QString::fromLatin1(c.cursorResult));
            EXPECT_EQ(spans[0].attributes.value("continue_on_restart"), c.continueOnRestart ? "true" : "false");
            EXPECT_EQ(spans[0].attributes.value("pane.id"), Uuid::format(pane.id));
            EXPECT_EQ(spans[0].attributes.value("tab.id"), Uuid::format(kTab1));
        }
    }
}

TEST_F(SessionRestoreTest, PanesAreCreatedWithTheStoredIdentityProfileAndInjectionDecision)
{
    Profile profile;
    profile.id = Uuid::create();
    profile.name = QStringLiteral("Work");
    profile.envVars = {{"A", true, "1"}, {"B", false, "2"}, {"C", true, ""}, {"A", true, "3"}};
    settings.setProfiles({profile});
    settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOn);

    PersistedPane pane = storedPane("p", Harness::Codex, folder(QStringLiteral("wt")), {"--x"}, false);
    pane.profileID = profile.id;
    pane.worktreeIsManaged = true;
    pane.scrollbackOverride = ScrollbackLimit::unlimited();
    pane.isPriority = true;
    pane.isClosed = true;
    PersistedPane orphan = storedPane("q", Harness::Codex, folder(QStringLiteral("wt2")));
    orphan.profileID = Uuid::create(); // deleted since

    SessionRestore::apply(state, settings, oneTab({pane, orphan}), creator());
    ASSERT_EQ(requests.size(), 2);
    const Request& r = requests[0];
    EXPECT_EQ(r.id, pane.id);
    EXPECT_EQ(r.name, QStringLiteral("p"));
    EXPECT_EQ(r.harness, Harness::Codex);
    EXPECT_EQ(r.worktreeDirectory, tabFolder + "/wt");
    EXPECT_TRUE(r.worktreeIsManaged);
    EXPECT_EQ(r.profileID, profile.id);
    EXPECT_EQ(r.scrollbackOverride, ScrollbackLimit::unlimited());
    EXPECT_EQ(r.extraEnvVars, (QMap<QString, QString>{{"A", "3"}})); // enabled, with a value, later wins
    EXPECT_FALSE(r.agentControlInjectionEnabled); // the stored "off" under ask-on
    EXPECT_EQ(r.appSettings, &settings);
    EXPECT_TRUE(requests[1].extraEnvVars.isEmpty());
    EXPECT_EQ(requests[1].profileID, orphan.profileID);

    const std::shared_ptr<Pane> restored = state.tabs()[0]->panes()[0];
    EXPECT_TRUE(restored->isPriority());
    EXPECT_TRUE(restored->isClosed());
    EXPECT_FALSE(restored->isMerged());
    EXPECT_EQ(restored->notificationAppState(), &state);
}

TEST_F(SessionRestoreTest, InjectionDecisionFollowsThePolicyAndAMissingDecisionIsWrittenBack)
{
    struct Case {
        AgentControlInjectionPolicy policy;
        std::optional<bool> stored;
        bool expected;
    };
    using P = AgentControlInjectionPolicy;
    const std::vector<Case> cases{
        {P::Always, false, true}, {P::Always, std::nullopt, true}, {P::Never, true, false},
        {P::AskOn, true, true},   {P::AskOn, false, false},        {P::AskOn, std::nullopt, true},
        {P::AskOff, true, true},  {P::AskOff, false, false},       {P::AskOff, std::nullopt, false},
    };
    const QString wt = folder(QStringLiteral("wt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.policy) << " stored " << (c.stored ? int(*c.stored) : -1));
        requests.clear();
        settings.setAgentControlInjectionPolicy(c.policy);
        AppState fresh;
        const bool writeBack =
            SessionRestore::apply(fresh, settings, oneTab({storedPane("p", Harness::Codex, wt, {}, c.stored)}), creator());
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].agentControlInjectionEnabled, c.expected);
        EXPECT_EQ(writeBack, !c.stored.has_value());
    }
}

TEST_F(SessionRestoreTest, TabsAndTheActiveTabFollowTheRestoredList)
{
    struct Case {
        const char* name;
        QStringList directories; // "" is skipped
        std::optional<qint64> activeIndex;
        int expectedActive; // position in the restored list, -1: none
    };
    const std::vector<Case> cases{
        {"index in range", {"/a", "/b", "/c"}, 2, 2},
        {"index past the end", {"/a", "/b", "/c"}, 5, 0},
        {"negative index", {"/a", "/b"}, -1, 0},
        {"no index", {"/a", "/b"}, std::nullopt, 0},
        {"a skipped tab shifts the index", {"/a", "", "/c"}, 2, 0},
        {"no tabs", {}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersistedSession session;
        for (const QString& d : c.directories)
            session.tabs << PersistedTab{Uuid::create(), d, d, std::nullopt, {}};
        session.activeTabIndex = c.activeIndex;
        AppState fresh;
        SessionRestore::apply(fresh, settings, session, creator());
        EXPECT_EQ(fresh.tabs().size(), c.directories.size() - c.directories.count(QString()));
        for (const auto& tab : fresh.tabs())
            EXPECT_FALSE(tab->directory().isEmpty());
        if (c.expectedActive < 0)
            EXPECT_FALSE(fresh.activeTabID());
        else
            EXPECT_EQ(fresh.activeTabID(), fresh.tabs()[c.expectedActive]->id());
    }
}

// The keyboard needs an active pane after a relaunch: the active tab's first pane that runs.
TEST_F(SessionRestoreTest, TheActiveTabsFirstRunningPaneBecomesTheActivePane)
{
    const QString wt = folder(QStringLiteral(".zenquil/worktrees/p"));
    struct Case {
        const char* name;
        QList<bool> running; // per stored pane of the active (second) tab
        int expected;        // position among those panes, -1: none
    };
    const std::vector<Case> cases{
        {"the first pane", {true, true}, 0},
        {"the first that runs", {false, true, true}, 1},
        {"none runs", {false, false}, -1},
        {"no panes", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersistedSession session;
        session.tabs << PersistedTab{kTab1, "one", tabFolder, std::nullopt, {storedPane("o", Harness::Codex, wt)}};
        QList<PersistedPane> panes;
        for (qsizetype i = 0; i < c.running.size(); ++i)
            panes << storedPane(QStringLiteral("p%1").arg(i), Harness::Codex, wt);
        session.tabs << PersistedTab{kTab2, "two", tabFolder, std::nullopt, panes};
        session.activeTabIndex = 1;
        int made = 0;
        const SessionRestore::PaneCreator make = [&](const std::shared_ptr<Tab>& tab, const Request& request) {
            std::shared_ptr<Pane> pane = creator()(tab, request);
            const bool runs = tab->id() == kTab1 || c.running[made++];
            if (runs)
                pane->installTerminalController(std::make_shared<TerminalController>());
            return pane;
        };
        AppState fresh;
        SessionRestore::apply(fresh, settings, session, make);
        ASSERT_EQ(fresh.activeTabID(), kTab2);
        if (c.expected < 0) {
            EXPECT_FALSE(fresh.activePaneID());
        } else {
            const QUuid expected = panes[c.expected].id;
            EXPECT_EQ(fresh.activePaneID(), expected);
            EXPECT_EQ(fresh.activeTab()->lastActivePaneID(), expected);
        }
        for (const std::shared_ptr<Tab>& tab : fresh.tabs())
            for (const std::shared_ptr<Pane>& pane : tab->panes())
                pane->installTerminalController(nullptr);
    }
}

TEST_F(SessionRestoreTest, NotificationsKeepOnePerRestoredPaneWithCurrentNamesAndMarkPullRequests)
{
    PersistedPane a = storedPane("a", Harness::Codex, folder(QStringLiteral("a")));
    PersistedPane b = storedPane("b", Harness::Codex, folder(QStringLiteral("b")));
    PersistedPane gone = storedPane("gone", Harness::Codex, tabFolder + "/missing");
    a.isMerged = false;
    PersistedSession session = oneTab({a, b, gone});
    session.tabs[0].baseBranchOverride = QStringLiteral("develop");
    const auto note = [](const PersistedPane& pane, const QUuid& tab, NotificationKind kind, const char* paneName) {
        PersistedPaneNotification n;
        n.notificationID = Uuid::create();
        n.paneID = pane.id;
        n.paneName = QString::fromLatin1(paneName);
        n.tabID = tab;
        n.tabName = QStringLiteral("old tab name");
        n.isPriority = true;
        n.timestamp = Date{42.5};
        n.kind = kind;
        n.prNumber = 7;
        return n;
    };
    session.pendingNotifications = {
        note(a, kTab1, NotificationKind::PRMerged, "renamed"),
        note(a, kTab1, NotificationKind::TerminalBell, "a"),    // a second one for the same pane
        note(gone, kTab1, NotificationKind::TerminalBell, "gone"), // its pane was dropped
        note(b, kTab2, NotificationKind::PRClosed, "b"),        // names another tab
        note(b, kTab1, NotificationKind::ClaudeStop, "b"),
    };

    SessionRestore::apply(state, settings, session, creator());
    ASSERT_EQ(state.tabs().size(), 1);
    EXPECT_EQ(state.tabs()[0]->baseBranchOverride(), QStringLiteral("develop"));
    ASSERT_EQ(state.notifications().size(), 2);
    const PaneNotification& first = state.notifications()[0];
    EXPECT_EQ(first.id, session.pendingNotifications[0].notificationID);
    EXPECT_EQ(first.paneName, QStringLiteral("a"));
    EXPECT_EQ(first.tabName, QStringLiteral("App"));
    EXPECT_EQ(first.kind, NotificationKind::PRMerged);
    EXPECT_EQ(first.timestamp, Date{42.5});
    EXPECT_TRUE(first.isPriority);
    EXPECT_EQ(state.notifications()[1].kind, NotificationKind::ClaudeStop);
    EXPECT_TRUE(state.tabs()[0]->pane(a.id)->isMerged());
    EXPECT_FALSE(state.tabs()[0]->pane(b.id)->isClosed());
}

class SessionRestoreFileTest : public SessionRestoreTest {
protected:
    QString path() const { return SessionPersistence::sessionURL(); }
    void write(const QByteArray& bytes) { ASSERT_TRUE(PrivateFile::write(path(), bytes)); }
};

TEST_F(SessionRestoreFileTest, AFileThatDoesNotDecodeIsKeptAsideBeforeTheFirstSave)
{
    const QByteArray bad = R"({"tabs":[{"id":"not-a-uuid"}]})";
    write(bad);
    SessionRestore::restore(state, settings, {}, creator());
    EXPECT_TRUE(state.tabs().isEmpty());
    EXPECT_EQ(doubles.sessionSaver->saves(), 0);
    EXPECT_EQ(testing::readFile(path()), bad); // untouched until the first save

    const QString rejected = path() + QStringLiteral(".rejected");
    {
        SessionPersistence persistence;
        persistence.save(state);
    }
    EXPECT_EQ(testing::readFile(rejected), bad);
    EXPECT_EQ(testing::fileMode(rejected), 0600);
    EXPECT_EQ(testing::readFile(path()), QByteArray(R"({"tabs":[],"pendingNotifications":[]})"));

    // Once per marking: a later save leaves the kept copy alone.
    write("{}");
    {
        SessionPersistence persistence;
        persistence.save(state);
    }
    EXPECT_EQ(testing::readFile(rejected), bad);
}

TEST_F(SessionRestoreFileTest, AFileThatCannotBeReadIsMovedAsideNeverOverwritten)
{
    const QString wt = folder(QStringLiteral("wt"));
    const QByteArray stored = oneTab({storedPane("p", Harness::Codex, wt)}).encoded();
    const struct {
        const char* why;
        mode_t mode;
        qint64 size; // grown (sparse) past the stored bytes
        QLatin1String error;
    } causes[] = {
        {"no permission", 0000, 0, QLatin1String("Permission denied")},
        {"too large", 0600, SessionPersistence::maxFileBytes + 1, QLatin1String("larger than 16777216 bytes")},
    };
    for (const auto& cause : causes) {
        SCOPED_TRACE(cause.why);
        RejectedFileCopy::resetForTesting();
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".rejected"));
        write(stored);
        if (cause.size > 0) {
            ASSERT_TRUE(QFile::resize(path(), cause.size));
        }
        ::chmod(QFile::encodeName(path()).constData(), cause.mode);
        const QByteArray before = [&] {
            ::chmod(QFile::encodeName(path()).constData(), 0600);
            const QByteArray bytes = testing::readFile(path());
            ::chmod(QFile::encodeName(path()).constData(), cause.mode);
            return bytes;
        }();
        const auto logged = std::chrono::system_clock::now();
        AppState restored;
        {
            testing::ScopedFilePermissionChecks checks;
            ASSERT_TRUE(checks.ok());
            SessionRestore::restore(restored, settings, {}, creator());
        }
        EXPECT_TRUE(restored.tabs().isEmpty());
        const auto entries = AppLog::entries(logged);
        const auto warned = std::count_if(entries.begin(), entries.end(),
                                          [&](const AppLog::Entry& e) {
                                              return e.message.contains(QLatin1String("sessions.json.rejected"))
                                                     && e.message.contains(cause.error);
                                          });
        EXPECT_EQ(warned, 1);

        {
            SessionPersistence persistence;
            persistence.save(restored);
        }
        EXPECT_EQ(testing::readFile(path() + QStringLiteral(".rejected")), before);
        EXPECT_EQ(testing::readFile(path()), QByteArray(R"({"tabs":[],"pendingNotifications":[]})"));
    }
}

TEST_F(SessionRestoreFileTest, AValidOrMissingFileIsNeverKeptAside)
{
    SessionRestore::restore(state, settings, {}, creator()); // no file at all
    const QString wt = folder(QStringLiteral("wt"));
    write(oneTab({storedPane("p", Harness::Codex, wt)}).encoded());
    SessionRestore::restore(state, settings, {}, creator());
    ASSERT_EQ(state.tabs().size(), 1);
    EXPECT_EQ(doubles.sessionSaver->saves(), 0); // every pane had a decision
    {
        SessionPersistence persistence;
        persistence.save(state);
    }
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".rejected")));
}

TEST_F(SessionRestoreFileTest, APaneWithoutAStoredDecisionWritesTheFileBackOnce)
{
    settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOff);
    const QString wt = folder(QStringLiteral("wt"));
    write(oneTab({storedPane("p", Harness::Codex, wt, {}, std::nullopt), storedPane("q", Harness::Codex, wt, {}, std::nullopt)})
              .encoded());
    SessionRestore::restore(state, settings, {}, creator());
    EXPECT_EQ(doubles.sessionSaver->saves(), 1);
}

// A stored id reaches OpenCode's command line only in OpenCode's own form: anything else, an
// option, a line of text or 200 KB, starts a new session with the pane's own arguments whole,
// and is logged once.
TEST_F(SessionRestoreFileTest, AnOpenCodeSessionIDNotInOpenCodesFormStartsANewSession)
{
    struct Case {
        const char* name;
        QString id;
        bool resumed;
    };
    std::vector<Case> cases{{"OpenCode's own", testing::realOpenCodeSessionID(), true},
                            {"short", QStringLiteral("ses_1"), true},
                            {"at the length bound", QStringLiteral("ses_") + QString(60, u'a'), true}};
    for (const testing::NamedSessionID& hostile : testing::hostileOpenCodeSessionIDs())
        cases.push_back({hostile.name, hostile.id, false});
    const QString wt = folder(QStringLiteral("wt"));
    const QStringList own{QStringLiteral("--model"), QStringLiteral("m1")};
    const QStringList base{"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242"};
    settings.setContinueOnRestart(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PersistedPane stored = storedPane("oc", Harness::OpenCode, wt, own);
        stored.opencodeSessionID = c.id;
        write(oneTab({stored}).encoded());

        testing::LaunchFixture launch;
        AppState restored;
        const auto logged = std::chrono::system_clock::now();
        SessionRestore::restore(restored, settings, {}, [&](const std::shared_ptr<Tab>& tab, const Request& request) {
            return PaneLauncher(launch.dependencies()).addPane(tab, request);
        });

        ASSERT_EQ(restored.tabs().size(), 1);
        const std::shared_ptr<Pane> pane = restored.tabs()[0]->pane(stored.id);
        ASSERT_TRUE(pane && pane->terminalController());
        const QStringList session = c.resumed ? QStringList{QStringLiteral("--session"), c.id} : QStringList{};
        // "--mcp": the fake Agent Control injection's mark.
        EXPECT_EQ(pane->terminalController()->pendingCommandArgs(), base + session + own + QStringList{"--mcp"});
        EXPECT_EQ(pane->opencode().sessionID, c.resumed ? std::optional<QString>(c.id) : std::nullopt);
        EXPECT_EQ(pane->extraArgs(), own);
        const auto entries = AppLog::entries(logged);
        const auto warned = std::count_if(entries.begin(), entries.end(), [](const AppLog::Entry& e) {
            return e.message.contains(QLatin1String("OpenCode session id"));
        });
        EXPECT_EQ(warned, c.resumed ? 0 : 1);
        // What is logged holds none of the id.
        for (const AppLog::Entry& e : entries)
            EXPECT_LT(e.message.size(), 1000);
    }
}

} // namespace
} // namespace zenquil
