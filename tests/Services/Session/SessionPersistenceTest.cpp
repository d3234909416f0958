#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/AppLog.h"
#include "Services/Session/PersistedSession.h"
#include "Services/Session/SessionPersistence.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zenquil {
namespace {

QUuid uuid(const char* text)
{
    return *Uuid::parse(QString::fromLatin1(text));
}

void runPendingEvents()
{
    QCoreApplication::processEvents();
}

std::shared_ptr<Pane> paneIn(const std::shared_ptr<Tab>& tab, const QUuid& id, const QString& name, Harness harness)
{
    Pane::Creation creation;
    creation.id = id;
    creation.name = name;
    creation.harness = harness;
    creation.tab = tab;
    std::shared_ptr<Pane> pane = Pane::create(creation);
    tab->appendPane(pane);
    return pane;
}

// Two tabs, the second active; a Claude pane in a managed worktree, a shell pane (never
// stored) and an OpenCode pane; an attention and a pull-request notification.
struct SmallWorkspace {
    AppState appState;
    SmallWorkspace()
    {
        auto first = Tab::create(uuid("11111111-1111-1111-1111-111111111111"), QStringLiteral("App"),
                                 QStringLiteral("/src/app"), QStringLiteral("develop"));
        auto claude = paneIn(first, uuid("22222222-2222-2222-2222-222222222222"), QStringLiteral("fix-bug"),
                             Harness::Claude);
        claude->setWorktreeDirectory(QStringLiteral("/src/app/.zenquil/worktrees/fix-bug"));
        claude->setWorktreeIsManaged(true);
        claude->setIsPriority(true);
        claude->setExtraArgs({QStringLiteral("--model"), QStringLiteral("opus")});
        claude->setAgentControlInjectionEnabled(true);
        claude->setScrollbackOverride(ScrollbackLimit::unlimited());
        paneIn(first, uuid("33333333-3333-3333-3333-333333333333"), QStringLiteral("Shell"), Harness::Shell);

        auto second = Tab::create(uuid("44444444-4444-4444-4444-444444444444"), QStringLiteral("Docs"),
                                  QStringLiteral("/src/docs"));
        auto opencode = paneIn(second, uuid("55555555-5555-5555-5555-555555555555"), QStringLiteral("write"),
                               Harness::OpenCode);
        opencode->setOpencodeSessionID(QStringLiteral("ses_1"));
        opencode->setProfileID(uuid("66666666-6666-6666-6666-666666666666"));

        appState.setTabs({first, second});
        appState.setActiveTabID(second->id());

        PaneNotification entry;
        entry.id = uuid("77777777-7777-7777-7777-777777777777");
        entry.paneID = claude->id();
        entry.paneName = claude->name();
        entry.tabID = first->id();
        entry.tabName = first->name();
        entry.timestamp = Date{100.5};
        entry.kind = NotificationKind::ClaudeStop;
        entry.reason = QStringLiteral("Claude finished responding");
        PaneNotification merged;
        merged.id = uuid("88888888-8888-8888-8888-888888888888");
        merged.paneID = opencode->id();
        merged.paneName = opencode->name();
        merged.tabID = second->id();
        merged.tabName = second->name();
        merged.isPriority = true;
        merged.timestamp = Date{200};
        merged.kind = NotificationKind::PRMerged;
        merged.prNumber = 12;
        merged.prTitle = QStringLiteral("Fix login/logout");
        appState.setNotifications({entry, merged});
    }
};

const char* const kSmallWorkspaceJson =
    R"({"tabs":[{"id":"11111111-1111-1111-1111-111111111111","name":"App","directory":"\/src\/app",)"
    R"("baseBranchOverride":"develop","panes":[{"id":"22222222-2222-2222-2222-222222222222","name":"fix-bug",)"
    R"("harness":"claude","isPriority":true,"isMerged":false,"isClosed":false,)"
    R"("worktreeDirectory":"\/src\/app\/.zenquil\/worktrees\/fix-bug","worktreeIsManaged":true,)"
    R"("scrollbackOverride":{"mode":"unlimited"},"extraArgs":["--model","opus"],)"
    R"("agentControlInjectionEnabled":true}]},)"
    R"({"id":"44444444-4444-4444-4444-444444444444","name":"Docs","directory":"\/src\/docs",)"
    R"("panes":[{"id":"55555555-5555-5555-5555-555555555555","name":"write","harness":"opencode",)"
    R"("isPriority":false,"isMerged":false,"isClosed":false,"worktreeDirectory":null,"worktreeIsManaged":false,)"
    R"("profileID":"66666666-6666-6666-6666-666666666666","extraArgs":[],"opencodeSessionID":"ses_1",)"
    R"("agentControlInjectionEnabled":false}]}],"activeTabIndex":1,)"
    R"("pendingNotifications":[{"notificationID":"77777777-7777-7777-7777-777777777777",)"
    R"("paneID":"22222222-2222-2222-2222-222222222222","paneName":"fix-bug",)"
    R"("tabID":"11111111-1111-1111-1111-111111111111","tabName":"App","isPriority":false,)"
    R"("timestamp":100.5,"kind":"claudeStop","reason":"Claude finished responding"},)"
    R"({"notificationID":"88888888-8888-8888-8888-888888888888","paneID":"55555555-5555-5555-5555-555555555555",)"
    R"("paneName":"write","tabID":"44444444-4444-4444-4444-444444444444","tabName":"Docs","isPriority":true,)"
    R"("timestamp":200,"kind":"prMerged","prNumber":12,"prTitle":"Fix login\/logout"}]})";

TEST(SessionPersistenceTest, WritesTheWorkspaceExactlyAndReadsItBack)
{
    SmallWorkspace workspace;
    const PersistedSession session = SessionPersistence::makePersistedSession(workspace.appState);
    EXPECT_EQ(session.encoded(), QByteArray(kSmallWorkspaceJson));

    const std::optional<PersistedSession> decoded = PersistedSession::decode(session.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, session);
}

TEST(SessionPersistenceTest, EmptyWorkspaceAndUnknownActiveTab)
{
    AppState appState;
    EXPECT_EQ(SessionPersistence::makePersistedSession(appState).encoded(),
              QByteArray(R"({"tabs":[],"pendingNotifications":[]})"));

    appState.appendTab(Tab::create(Uuid::create(), QStringLiteral("A"), QStringLiteral("/a")));
    appState.setActiveTabID(Uuid::create());
    EXPECT_FALSE(SessionPersistence::makePersistedSession(appState).activeTabIndex);
}

// Each case changes one key of a valid one-pane, one-notification file.
TEST(SessionPersistenceTest, DecodingIsLenientOnlyWhereAllowed)
{
    const QString pane = QStringLiteral(
        R"({"id":"22222222-2222-2222-2222-222222222222","name":"p",%1})");
    const QString note = QStringLiteral(
        R"({"notificationID":"77777777-7777-7777-7777-777777777777","paneID":"22222222-2222-2222-2222-222222222222",)"
        R"("paneName":"p","tabID":"11111111-1111-1111-1111-111111111111","tabName":"t",%1})");
    const auto file = [&](const QString& paneKeys, const QString& noteKeys) {
        return QStringLiteral(
                   R"({"tabs":[{"id":"11111111-1111-1111-1111-111111111111","name":"t","directory":"\/t","panes":[%1]}],)"
                   R"("pendingNotifications":[%2]})")
            .arg(pane.arg(paneKeys), note.arg(noteKeys))
            .toUtf8();
    };
    const QString okNote = QStringLiteral(R"("isPriority":false,"timestamp":1)");

    struct Case {
        const char* name;
        QByteArray text;
        bool readable;
        std::function<void(const PersistedSession&)> check;
    };
    const std::vector<Case> cases{
        {"unknown harness reads as claude", file(R"("harness":"emacs")", okNote), true,
         [](const PersistedSession& s) { EXPECT_EQ(s.tabs[0].panes[0].harness, Harness::Claude); }},
        {"numeric harness reads as claude", file(R"("harness":3)", okNote), true,
         [](const PersistedSession& s) { EXPECT_EQ(s.tabs[0].panes[0].harness, Harness::Claude); }},
        {"string extraArgs reads as empty", file(R"("harness":"codex","extraArgs":"-v")", okNote), true,
         [](const PersistedSession& s) {
             EXPECT_EQ(s.tabs[0].panes[0].harness, Harness::Codex);
             EXPECT_TRUE(s.tabs[0].panes[0].extraArgs.isEmpty());
         }},
        {"missing pane isPriority reads as false", file(R"("isPriority":"yes")", okNote), true,
         [](const PersistedSession& s) { EXPECT_FALSE(s.tabs[0].panes[0].isPriority); }},
        {"old folder key is used when the new one is null",
         file(R"("worktreeDirectory":null,"claudeProcessDirectory":"\/old")", okNote), true,
         [](const PersistedSession& s) { EXPECT_EQ(s.tabs[0].panes[0].worktreeDirectory, QStringLiteral("/old")); }},
        {"new folder key wins", file(R"("worktreeDirectory":"/new","claudeProcessDirectory":"\/old")", okNote), true,
         [](const PersistedSession& s) { EXPECT_EQ(s.tabs[0].panes[0].worktreeDirectory, QStringLiteral("/new")); }},
        {"no stored injection decision", file(R"("isMerged":true)", okNote), true,
         [](const PersistedSession& s) { EXPECT_FALSE(s.tabs[0].panes[0].agentControlInjectionEnabled); }},
        {"unknown kind reads as terminalBell", file(R"("isMerged":true)", okNote + QStringLiteral(R"(,"kind":"prReopened")")), true,
         [](const PersistedSession& s) { EXPECT_EQ(s.pendingNotifications[0].kind, NotificationKind::TerminalBell); }},
        {"bad scrollback reads as none", file(R"("scrollbackOverride":{"mode":"huge"})", okNote), true,
         [](const PersistedSession& s) { EXPECT_FALSE(s.tabs[0].panes[0].scrollbackOverride); }},
        {"profileID that is no UUID", file(R"("profileID":"nope")", okNote), false, {}},
        {"notification without isPriority", file(R"("isMerged":true)", QStringLiteral(R"("timestamp":1)")), false, {}},
        {"optional key of the wrong type", file(R"("opencodeSessionID":5)", okNote), false, {}},
        {"pane without name", QByteArray(R"({"tabs":[{"id":"11111111-1111-1111-1111-111111111111","name":"t",)"
                                         R"("directory":"\/t","panes":[{"id":"22222222-2222-2222-2222-222222222222"}]}]})"),
         false, {}},
        {"file without tabs", QByteArray(R"({"pendingNotifications":[]})"), false, {}},
        {"file without notifications", QByteArray(R"({"tabs":[]})"), true,
         [](const PersistedSession& s) { EXPECT_TRUE(s.pendingNotifications.isEmpty()); }},
        {"truncated text", QByteArray(R"({"tabs":[)"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PersistedSession> decoded = PersistedSession::decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.readable);
        if (decoded && c.check)
            c.check(*decoded);
    }
}

TEST(SessionPersistenceTest, SavesInOneTurnBecomeOneWriteOfTheLatestState)
{
    QList<QByteArray> writes;
    SessionPersistence persistence(QStringLiteral("/unused/sessions.json"),
                                   [&writes](const QString&, const QByteArray& bytes, QString*) {
                                       writes << bytes;
                                       return true;
                                   });
    SmallWorkspace workspace;
    for (int i = 0; i < 50; ++i)
        persistence.save(workspace.appState);
    workspace.appState.setNotifications({});
    EXPECT_TRUE(writes.isEmpty());

    runPendingEvents();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_TRUE(PersistedSession::decode(writes[0])->pendingNotifications.isEmpty());

    // A later turn writes again; flush writes at once and leaves nothing for the timer.
    workspace.appState.setActiveTabID(workspace.appState.tabs().first()->id());
    persistence.save(workspace.appState);
    persistence.flush();
    EXPECT_EQ(writes.size(), 2);
    runPendingEvents();
    EXPECT_EQ(writes.size(), 2);
}

TEST(SessionPersistenceTest, ASaveSoonWaitsForTheChangesAfterItAndIsNeverLostOnQuit)
{
    // A flood of bells over several turns, each replacing the first entry's reason; then
    // what ends the wait.
    using Ending = std::function<void(SessionPersistence&, SmallWorkspace&)>;
    struct Case {
        const char* what;
        Ending end;
    };
    const std::vector<Case> cases = {
        {"the delay ends", [](SessionPersistence& p, SmallWorkspace&) {
             QMetaObject::invokeMethod(p.saveSoonTimer(), "timeout");
         }},
        {"a save meanwhile, written at the end of its turn", [](SessionPersistence& p, SmallWorkspace& w) {
             p.save(w.appState);
             runPendingEvents();
         }},
        {"quitting flushes", [](SessionPersistence& p, SmallWorkspace&) { p.flush(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> writes;
        SessionPersistence persistence(QStringLiteral("/unused/sessions.json"),
                                       [&writes](const QString&, const QByteArray& bytes, QString*) {
                                           writes << bytes;
                                           return true;
                                       });
        SmallWorkspace workspace;
        QList<PaneNotification> list = workspace.appState.notifications();
        for (int bell = 0; bell < 30; ++bell) {
            list[0].reason = QStringLiteral("bell %1").arg(bell);
            workspace.appState.setNotifications(list);
            persistence.saveSoon(workspace.appState);
            if (bell % 10 == 9)
                runPendingEvents();
        }
        EXPECT_TRUE(writes.isEmpty()) << "written before the wait was over";
        EXPECT_TRUE(persistence.hasPendingSave());
        EXPECT_TRUE(persistence.saveSoonTimer()->isActive());
        EXPECT_EQ(persistence.saveSoonTimer()->intervalAsDuration(), SessionPersistence::saveSoonDelay);

        c.end(persistence, workspace);
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(PersistedSession::decode(writes[0])->pendingNotifications[0].reason, QStringLiteral("bell 29"));
        EXPECT_FALSE(persistence.hasPendingSave());
        EXPECT_FALSE(persistence.saveSoonTimer()->isActive()) << "a timer left to write again";
        runPendingEvents();
        EXPECT_EQ(writes.size(), 1);
    }
}

TEST(SessionPersistenceTest, TheFileAfterQuitHoldsTheLastBell)
{
    testing::ScopedTestHome home;
    SmallWorkspace workspace;
    {
        SessionPersistence persistence;
        persistence.save(workspace.appState);
        persistence.flush();
        QList<PaneNotification> list = workspace.appState.notifications();
        list[0].reason = QStringLiteral("the last bell");
        workspace.appState.setNotifications(list);
        persistence.saveSoon(workspace.appState);
    } // quitting ends with the writer's destructor

    QFile file(SessionPersistence::sessionURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<PersistedSession> saved = PersistedSession::decode(file.readAll());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pendingNotifications[0].reason, QStringLiteral("the last bell"));
}

TEST(SessionPersistenceTest, ASaveThatChangesNothingLeavesTheFileAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sessions.json"));
    int writes = 0;
    SessionPersistence persistence(path, [&writes](const QString& to, const QByteArray& bytes, QString*) {
        ++writes;
        QFile out(to);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    });
    SmallWorkspace workspace;
    const auto saveNow = [&] {
        persistence.save(workspace.appState);
        persistence.flush();
    };
    saveNow();
    ASSERT_EQ(writes, 1);
    saveNow();
    EXPECT_EQ(writes, 1) << "the same bytes were written again";

    workspace.appState.setNotifications({});
    saveNow();
    EXPECT_EQ(writes, 2) << "a change was not written";

    // Nothing is looked at for a save that changes nothing; the next change writes it all.
    ASSERT_TRUE(QFile::remove(path));
    saveNow();
    EXPECT_EQ(writes, 2);
    workspace.appState.setActiveTabID(workspace.appState.tabs().first()->id());
    saveNow();
    EXPECT_EQ(writes, 3) << "a change was not written";
    EXPECT_TRUE(QFile::exists(path));
}

// Every key typed into a pane runs a session save. Over ten keys the file was looked at
// twenty times and the process's command line read ten times to find the folder again.
TEST(SessionPersistenceTest, KeysThatChangeNothingWriteAndLookUpNothing)
{
    testing::ScopedTestHome home;
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("zenquil"));
    const QString path = folder + QStringLiteral("/sessions.json");
    int writes = 0;
    int lookups = 0;
    const auto persistence = std::make_shared<SessionPersistence>(
        QString(),
        [&writes](const QString& to, const QByteArray& bytes, QString* error) {
            ++writes;
            return PrivateFile::write(to, bytes, error);
        },
        [&lookups, folder](QString* error) {
            ++lookups;
            return PrivateFile::ensurePrivateDirectory(folder, error) ? folder : QString();
        });
    WorkspaceServices::ScopedOverride services{WorkspaceServices::Set{.sessionSaver = persistence}};
    SmallWorkspace workspace;
    const std::shared_ptr<Pane> pane = workspace.appState.tabs().first()->panes().first();
    pane->installTerminalController(std::make_shared<TerminalController>());
    pane->bindNotifications(&workspace.appState, true);
    TerminalSession* session = pane->terminalController()->session();
    const auto typeKey = [&] {
        session->reportUserInput();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        ASSERT_FALSE(persistence->hasPendingSave());
    };

    // The first key clears the pane's notification: a change, written.
    typeKey();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(lookups, 1);
    ASSERT_EQ(PersistedSession::decode(testing::readFile(path))->pendingNotifications.size(), 1);

    for (int key = 0; key < 10; ++key)
        typeKey();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(lookups, 1);

    // A change that matters is written at the next key, into the folder already known.
    pane->setName(QStringLiteral("renamed"));
    typeKey();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(testing::readFile(path).contains("\"name\":\"renamed\""));

    // A folder removed meanwhile is made again and the change still lands.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    pane->setIsPriority(false);
    typeKey();
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(lookups, 1);
    const std::optional<PersistedSession> last = PersistedSession::decode(testing::readFile(path));
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->tabs.first().panes.first().isPriority);
}

TEST(SessionPersistenceTest, PendingSaveOfAGoneWorkspaceWritesNothing)
{
    int writes = 0;
    SessionPersistence persistence(QStringLiteral("/unused/sessions.json"), [&writes](const QString&, const QByteArray&, QString*) {
        ++writes;
        return true;
    });
    {
        AppState appState;
        persistence.save(appState);
    }
    runPendingEvents();
    EXPECT_EQ(writes, 0);
}

TEST(SessionPersistenceTest, WritesAPrivateFileInTheApplicationFolder)
{
    testing::ScopedTestHome home;
    SmallWorkspace workspace;
    const QString path = SessionPersistence::sessionURL();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/sessions.json")));
    {
        SessionPersistence persistence;
        persistence.save(workspace.appState);
    } // the destructor writes what is pending

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(kSmallWorkspaceJson));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Lets every write past `bytes` fail with EFBIG (instead of killing the process) while alive.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST(SessionPersistenceTest, AWriteThatFailsBeforeTheRenameKeepsThePreviousFileAndLeavesNoTemporaryFile)
{
    testing::ScopedTestHome home;
    const QString path = SessionPersistence::sessionURL();
    const QByteArray previous = R"({"tabs":[],"pendingNotifications":[]})";
    SessionPersistence persistence;
    {
        AppState empty;
        persistence.save(empty);
        persistence.flush();
    }
    ASSERT_EQ(testing::readFile(path), previous);

    SmallWorkspace workspace;
    persistence.save(workspace.appState);
    {
        // The temporary file is created and partly written, then the write fails.
        ScopedFileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        persistence.flush();
    }
    EXPECT_EQ(testing::readFile(path), previous);
    const QStringList entries = QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries)
        EXPECT_FALSE(entry.startsWith(QStringLiteral(".sessions.json"))) << entry.toStdString();

    // The next save writes everything again.
    persistence.save(workspace.appState);
    persistence.flush();
    EXPECT_EQ(testing::readFile(path), QByteArray(kSmallWorkspaceJson));
}

TEST(SessionPersistenceTest, FailedWritesAreLoggedAtAMeasuredRate)
{
    testing::ScopedTestHome home;
    SettingsPersistence::resetRejectedFilesForTesting();
    int attempts = 0;
    SessionPersistence persistence({}, [&attempts](const QString&, const QByteArray&, QString* error) {
        ++attempts;
        *error = QStringLiteral("No space left on device");
        return false;
    });
    SmallWorkspace workspace;
    const auto before = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i) {
        persistence.save(workspace.appState);
        persistence.flush();
    }
    EXPECT_EQ(attempts, 3);
    const auto entries = AppLog::entries(before);
    const auto logged = std::count_if(entries.begin(), entries.end(),
                                      [](const AppLog::Entry& e) {
                                          return e.message.contains(QLatin1String("session file sessions.json"))
                                                 && e.message.contains(QLatin1String("No space left on device"));
                                      });
    EXPECT_EQ(logged, 1);
    SettingsPersistence::resetRejectedFilesForTesting();
}

} // namespace
} // namespace zenquil
