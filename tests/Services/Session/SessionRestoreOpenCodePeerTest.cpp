#include "Models/AppSettings.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/AppLog.h"
#include "Services/Launch/PaneLauncher.h"
#include "Services/Session/SessionRestore.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "Support/Async.h"
#include "Support/JsonReader.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestDeadline.h"
#include "support/TestEnvironment.h"
#include "support/TestPeers.h"

#include "Services/Launch/LaunchTestDoubles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zenquil {
namespace {

int unusedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool runGit(const QString& folder, const QStringList& arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                                                 QStringLiteral("user.email=t@example.invalid")}
                                         + arguments);
    return git.waitForFinished(zenquil::testing::scaledDeadlineMs(20000)) && git.exitStatus() == QProcess::NormalExit
           && git.exitCode() == 0;
}

// One pane's OpenCode server, asked the way a user's typing reaches it.
class PaneServer {
public:
    PaneServer(int port, QString password)
        : port_(port)
        , password_(std::move(password))
    {
        network_.setProxy(QNetworkProxy::NoProxy);
    }

    std::optional<QByteArray> request(const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
        request.setRawHeader("Authorization",
                             "Basic " + (QStringLiteral("opencode:") + password_).toUtf8().toBase64());
        if (!body.isEmpty())
            request.setRawHeader("Content-Type", "application/json");
        request.setTransferTimeout(zenquil::testing::scaledDeadlineMs(10000));
        QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
        const bool ok = QCoro::waitFor(awaitReply(reply)) && reply->error() == QNetworkReply::NoError;
        const std::optional<QByteArray> answer = ok ? std::optional<QByteArray>(reply->readAll()) : std::nullopt;
        delete reply;
        return answer;
    }

    QList<OpenCodeSession> sessions()
    {
        URLSessionOpenCodeClient client(port_, {{QStringLiteral("OPENCODE_SERVER_PASSWORD"), password_}});
        const auto listed = [](URLSessionOpenCodeClient* c) -> QCoro::Task<QList<OpenCodeSession>> {
            QList<OpenCodeSession> sessions;
            try {
                sessions = co_await c->listSessions();
            } catch (...) {
                sessions.clear();
            }
            co_return sessions;
        };
        return QCoro::waitFor(listed(&client));
    }

    // The texts of the session's messages.
    QStringList texts(const QString& sessionID)
    {
        QStringList out;
        const std::optional<QByteArray> body = request("GET", QStringLiteral("/session/") + sessionID + "/message");
        const std::optional<QJsonArray> messages = body ? JsonReader::parseArray(*body) : std::nullopt;
        if (!messages)
            return out;
        for (const QJsonValue& message : *messages) {
            for (const QJsonValue& part : message.toObject().value(QStringLiteral("parts")).toArray()) {
                if (const std::optional<QString> text = JsonReader::asString(part.toObject().value(QStringLiteral("text"))))
                    out << *text;
            }
        }
        return out;
    }

    // The sessions whose messages hold the text.
    QStringList sessionsHolding(const QString& text)
    {
        QStringList out;
        for (const OpenCodeSession& session : sessions()) {
            if (texts(session.id).contains(text))
                out << session.id;
        }
        return out;
    }

private:
    int port_;
    QString password_;
    QNetworkAccessManager network_;
};

// The provider the pane's status-line monitor makes from these parameters, on the given clock.
std::unique_ptr<OpenCodeStatusProvider> restoredProvider(const PaneMonitorParameters& made,
                                                         std::function<std::chrono::steady_clock::time_point()> clock)
{
    StatusProviderContext context;
    context.paneID = made.paneID;
    context.paneName = made.paneName;
    context.tabID = made.tabID;
    context.tabName = made.tabName;
    context.workingDirectory = made.workingDirectory.value_or(QString());
    context.harness = Harness::OpenCode;
    context.processStartTime = made.processStartTime;
    context.opencodePort = made.opencodePort;
    context.paneProcessID = made.paneProcessID;
    context.paneProcessStarted = made.paneProcessStarted;
    context.opencodeSessionID = made.opencodeSessionID;
    context.opencodeEnvironment = made.opencodeEnvironment;
    OpenCodeStatusProvider::Options options;
    options.clock = std::move(clock);
    return std::make_unique<OpenCodeStatusProvider>(
        context, std::make_shared<URLSessionOpenCodeClient>(made.opencodePort, made.opencodeEnvironment), nullptr,
        options);
}

// Of one pane when paneID is given.
int recordedSpans(const QString& name, const std::optional<QUuid>& paneID = std::nullopt)
{
    int count = 0;
    for (const TracingService::RecordedEvent& event : TracingService::shared().recordedEventsForTesting()) {
        if (event.name == name && (!paneID || event.attributes.value(QStringLiteral("pane.id")) == Uuid::format(*paneID)))
            ++count;
    }
    return count;
}

// The end of the newest log OpenCode wrote in the private home, for a failure's message.
QString newestOpenCodeLog(const testing::ScopedTestHome& home)
{
    const QFileInfoList logs = QDir(home.dataHome() + QStringLiteral("/opencode/log"))
                                   .entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    if (logs.isEmpty())
        return QStringLiteral("(none)");
    QFile file(logs.first().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    const qint64 keep = 4000;
    if (file.size() > keep)
        file.seek(file.size() - keep);
    return QString::fromUtf8(file.read(keep));
}

QString screenOf(const TerminalSession& session)
{
    QStringList lines;
    const TerminalEmulator& screen = session.screen();
    for (int row = 0; row < screen.rows(); ++row)
        lines << screen.line(row).text();
    return lines.join(QLatin1Char('\n'));
}

// The pinned OpenCode, offline, in two panes of one repository: one in a worktree of it with a
// conversation, one in its checkout without. To OpenCode both folders are one project, so a
// continue flag would open the worktree's conversation in the other pane. After a relaunch
// each pane's prompt must land in its own session: the remembered one, or a new one. The
// relaunch has their tab not shown: the panes' processes start long after the restore, and
// their providers bind to those sessions all the same.
TEST(SessionRestoreOpenCodePeerTest, EachRestoredPaneOfARepositoryTalksInItsOwnSession)
{
    const QString opencode = test::requirePeerCommand(QStringLiteral("opencode"));
    ASSERT_FALSE(opencode.isEmpty());
    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});

    const QString repository = QDir(home.root()).canonicalPath() + QStringLiteral("/repo");
    const QString worktree = QDir(home.root()).canonicalPath() + QStringLiteral("/repo-oc-wt");
    QDir().mkpath(repository);
    ASSERT_TRUE(runGit(repository, {QStringLiteral("init"), QStringLiteral("-q")}));
    ASSERT_TRUE(runGit(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                                    QStringLiteral("-m"), QStringLiteral("start")}));
    ASSERT_TRUE(runGit(repository, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), worktree,
                                    QStringLiteral("-b"), QStringLiteral("oc-wt")}));

    const QStringList environment = test::privateOpenCodeEnvironment(home, opencode);
    // Two OpenCodes starting at once on a new data folder both create its database, and one of
    // them fails on a table the other made: create it first, as a user's earlier runs have.
    {
        QProcess prepare;
        prepare.setEnvironment(environment);
        prepare.setWorkingDirectory(repository);
        prepare.start(opencode, {QStringLiteral("session"), QStringLiteral("list")});
        ASSERT_TRUE(prepare.waitForFinished(zenquil::testing::scaledDeadlineMs(60000)));
        ASSERT_EQ(prepare.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(prepare.exitCode(), 0) << prepare.readAllStandardError().toStdString();
    }
    testing::LaunchFixture fixture;
    PaneLaunchDependencies dependencies = fixture.dependencies();
    dependencies.applicationEnvironment = [environment] { return environment; };
    dependencies.allocatePort = [](double) { return std::optional<int>(unusedLoopbackPort()); };

    AppSettings settings;
    settings.setContinueOnRestart(true);
    const auto storedPane = [](const QString& name, const QString& folder) {
        PersistedPane pane;
        pane.id = Uuid::create();
        pane.name = name;
        pane.harness = Harness::OpenCode;
        pane.worktreeDirectory = folder;
        pane.agentControlInjectionEnabled = false;
        return pane;
    };
    PersistedPane ocWt = storedPane(QStringLiteral("oc-wt"), worktree);
    PersistedPane ocRec = storedPane(QStringLiteral("oc-rec"), repository);

    // One launch of the app: the stored panes restored, their processes started, their servers up.
    struct Launch {
        AppState state;
        std::shared_ptr<Pane> wt;
        std::shared_ptr<Pane> rec;
        ~Launch()
        {
            for (const std::shared_ptr<Pane>& pane : {wt, rec}) {
                if (pane && pane->terminalController() && pane->terminalController()->session())
                    pane->terminalController()->session()->terminate();
            }
        }
    };
    const auto launch = [&](Launch& into, const std::function<void(Launch&)>& beforeShown) {
        PersistedSession session;
        session.tabs << PersistedTab{Uuid::create(), QStringLiteral("repo"), repository, std::nullopt, {ocWt, ocRec}};
        SessionRestore::apply(into.state, settings, session,
                              [&dependencies](const std::shared_ptr<Tab>& tab, const PaneLauncher::AddPaneRequest& r) {
                                  return PaneLauncher(dependencies).addPane(tab, r);
                              });
        ASSERT_EQ(into.state.tabs().size(), 1);
        const std::shared_ptr<Tab> tab = into.state.tabs().first();
        into.wt = tab->pane(ocWt.id);
        into.rec = tab->pane(ocRec.id);
        if (beforeShown)
            beforeShown(into);
        // One pane after the other: two OpenCodes of one project starting together on a small,
        // busy machine once left one of them silent for minutes.
        for (const std::shared_ptr<Pane>& pane : {into.wt, into.rec}) {
            ASSERT_TRUE(pane && pane->terminalController() && pane->opencode().port) << "pane not made";
            pane->terminalController()->setPendingShell(QStringLiteral("/bin/bash"));
            pane->terminalController()->startProcess();
            PaneServer server(*pane->opencode().port, pane->opencode().serverPassword.value_or(QString()));
            const TerminalSession& terminal = *pane->terminalController()->session();
            // Up when its server answers and its prompt box is drawn.
            bool healthy = false;
            ASSERT_TRUE(zenquil::testing::waitForCondition(
                [&] {
                    healthy = server.request("GET", QStringLiteral("/global/health")).has_value();
                    return healthy && screenOf(terminal).contains(QStringLiteral("Build"));
                },
                90000))
                << pane->name().toStdString() << (healthy ? " (its server answers)" : " (its server does not answer)")
                << (terminal.isProcessRunning() ? ", running" : ", not running") << ":\n"
                << screenOf(terminal).toStdString() << "\nOpenCode's newest log:\n"
                << newestOpenCodeLog(home).toStdString();
        }
    };
    // Types a prompt into the pane's OpenCode as the user would, and says where it landed.
    const auto prompt = [](const Pane& pane, const QString& text) {
        PaneServer server(*pane.opencode().port, pane.opencode().serverPassword.value_or(QString()));
        const QByteArray body = QByteArray(R"({"text":")") + text.toUtf8() + R"("})";
        EXPECT_TRUE(server.request("POST", QStringLiteral("/tui/append-prompt"), body));
        EXPECT_TRUE(server.request("POST", QStringLiteral("/tui/submit-prompt")));
        QStringList holding;
        zenquil::testing::waitForCondition(
            [&] {
                holding = server.sessionsHolding(text);
                return !holding.isEmpty();
            },
            60000);
        return holding;
    };

    QString conversation;
    {
        Launch first;
        launch(first, {});
        if (::testing::Test::HasFatalFailure())
            return;
        const QStringList landed = prompt(*first.wt, QStringLiteral("hello from oc-wt"));
        ASSERT_EQ(landed.size(), 1);
        conversation = landed.first();
        // What the pane's binding remembers and the session file keeps.
        ocWt.opencodeSessionID = conversation;
    }

    // The providers' clock runs as the steady one does, but jumps while the tab is not shown.
    auto shift = std::make_shared<std::chrono::steady_clock::duration>(0);
    std::unique_ptr<OpenCodeStatusProvider> wtProvider;
    std::unique_ptr<OpenCodeStatusProvider> recProvider;
    Launch second;
    launch(second, [&](Launch& restored) {
        std::optional<PaneMonitorParameters> wtMade;
        std::optional<PaneMonitorParameters> recMade;
        for (const PaneMonitorParameters& made : fixture.monitors->made) {
            if (made.paneID == restored.wt->id())
                wtMade = made;
            if (made.paneID == restored.rec->id())
                recMade = made;
        }
        ASSERT_TRUE(wtMade && recMade && wtMade->paneProcessStarted);
        auto asked = std::make_shared<int>(0);
        const std::function<bool()> started = wtMade->paneProcessStarted;
        wtMade->paneProcessStarted = [started, asked] {
            ++*asked;
            return started();
        };
        const auto now = [shift] { return std::chrono::steady_clock::now() + *shift; };
        wtProvider = restoredProvider(*wtMade, now);
        recProvider = restoredProvider(*recMade, now);
        wtProvider->start();
        recProvider->start();
        // An hour with the tab not shown: far more than the start-up window.
        *shift += std::chrono::hours(1);
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return *asked > 3; }, 20000));
        EXPECT_EQ(recordedSpans(QStringLiteral("opencode.port_allocation.failed")), 0);
        EXPECT_EQ(recordedSpans(QStringLiteral("statusline.opencode.session.unbindable")), 0);
    });
    if (::testing::Test::HasFatalFailure())
        return;
    const QStringList wtCommand = second.wt->terminalController()->pendingCommandArgs().value_or(QStringList());
    const QStringList recCommand = second.rec->terminalController()->pendingCommandArgs().value_or(QStringList());
    EXPECT_TRUE(wtCommand.join(u' ').contains(QStringLiteral("--session ") + conversation)) << wtCommand.join(u' ').toStdString();
    EXPECT_FALSE(recCommand.contains(QStringLiteral("--continue"))) << recCommand.join(u' ').toStdString();
    EXPECT_FALSE(recCommand.contains(QStringLiteral("--session"))) << recCommand.join(u' ').toStdString();

    EXPECT_EQ(prompt(*second.wt, QStringLiteral("again from oc-wt")), QStringList{conversation});
    const QStringList recLanded = prompt(*second.rec, QStringLiteral("hello from oc-rec"));
    ASSERT_EQ(recLanded.size(), 1);
    EXPECT_NE(recLanded.first(), conversation);
    PaneServer rec(*second.rec->opencode().port, second.rec->opencode().serverPassword.value_or(QString()));
    for (const OpenCodeSession& session : rec.sessions()) {
        if (session.id == recLanded.first()) {
            EXPECT_EQ(session.directory, std::optional<QString>(repository));
        }
    }
    EXPECT_FALSE(rec.texts(conversation).contains(QStringLiteral("hello from oc-rec")));

    // Each provider bound its own pane's session once the pane ran.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return wtProvider->boundSessionID().has_value(); }, 30000));
    EXPECT_EQ(wtProvider->boundSessionID(), std::optional<QString>(conversation));
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return recProvider->boundSessionID().has_value(); }, 30000));
    EXPECT_EQ(recProvider->boundSessionID(), std::optional<QString>(recLanded.first()));
    EXPECT_EQ(recordedSpans(QStringLiteral("opencode.port_allocation.failed")), 0);
    // The fresh pane may give up its window before its first prompt makes a session; the
    // restored one has its session from the start.
    EXPECT_EQ(recordedSpans(QStringLiteral("statusline.opencode.session.unbindable"), second.wt->id()), 0);
    wtProvider.reset();
    recProvider.reset();
}

} // namespace
} // namespace zenquil
