#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Services/Launch/PaneLauncher.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"

#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/AppLog.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Platform/Process/ProcessTestSupport.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"
#include "support/TestPeers.h"

#include "LaunchTestDoubles.h"

#include "Support/Date.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>

namespace zenquil {
namespace {

using namespace std::chrono_literals;

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool isRunning(const TerminalController& controller)
{
    return controller.processState().kind() == TerminalController::ProcessState::Kind::Running;
}

int recorded(const QString& name)
{
    int count = 0;
    for (const TracingService::RecordedEvent& event : TracingService::shared().recordedEventsForTesting())
        count += event.name == name ? 1 : 0;
    return count;
}

// The pane's client, counting the session lists its server answered: each of the provider's
// looks for the pane's session is one.
class CountingClient final : public OpenCodeServerClient {
public:
    CountingClient(std::shared_ptr<OpenCodeServerClient> inner, std::shared_ptr<int> answeredLists)
        : inner_(std::move(inner))
        , answeredLists_(std::move(answeredLists))
    {
    }
    QCoro::Task<OpenCodeHealth> health(CancelToken token) override { return inner_->health(token); }
    QCoro::Task<QList<OpenCodeSession>> listSessions(CancelToken token) override
    {
        return counted(inner_, answeredLists_, token);
    }
    QCoro::Task<OpenCodeSession> session(QString id, CancelToken token) override
    {
        return inner_->session(std::move(id), token);
    }
    QCoro::Task<OpenCodeSession> rename(QString id, QString title, CancelToken token) override
    {
        return inner_->rename(std::move(id), std::move(title), token);
    }
    std::unique_ptr<OpenCodeEventStream> events() override { return inner_->events(); }

private:
    static QCoro::Task<QList<OpenCodeSession>> counted(std::shared_ptr<OpenCodeServerClient> inner,
                                                       std::shared_ptr<int> answered, CancelToken token)
    {
        QList<OpenCodeSession> sessions = co_await inner->listSessions(token);
        ++*answered;
        co_return sessions;
    }

    std::shared_ptr<OpenCodeServerClient> inner_;
    std::shared_ptr<int> answeredLists_;
};

// The pane's own provider with the pane's port and password, as its status-line monitor makes it.
std::unique_ptr<OpenCodeStatusProvider> providerFor(const Pane& pane, const Tab& tab, const PaneMonitorParameters& made,
                                                    std::shared_ptr<int> answeredLists,
                                                    OpenCodeStatusProvider::Options options = {})
{
    StatusProviderContext context;
    context.paneID = pane.id();
    context.paneName = pane.name();
    context.tabID = tab.id();
    context.tabName = tab.name();
    context.workingDirectory = made.workingDirectory.value_or(tab.directory());
    context.harness = Harness::OpenCode;
    context.processStartTime = Date::now();
    context.opencodePort = made.opencodePort;
    context.paneProcessID = made.paneProcessID;
    context.opencodeEnvironment = made.opencodeEnvironment;
    auto client = std::make_shared<CountingClient>(
        std::make_shared<URLSessionOpenCodeClient>(made.opencodePort, made.opencodeEnvironment),
        std::move(answeredLists));
    return std::make_unique<OpenCodeStatusProvider>(context, std::move(client), nullptr, options);
}

QString screenText(const TerminalSession& session)
{
    QStringList lines;
    const TerminalEmulator& screen = session.screen();
    for (int row = -screen.scrollbackSize(); row < screen.rows(); ++row)
        lines << screen.line(row).text();
    return lines.join(QLatin1Char('\n')).trimmed();
}

// The signal set /proc shows for a running process's `field` ("SigIgn", "SigBlk").
std::optional<quint64> signalSetOf(pid_t pid, const QString& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    return testing::signalSetIn(QString::fromUtf8(status.readAll()), field);
}

// The pinned OpenCode, offline, started the way a pane starts it (its command, environment,
// password and port through the pane's shell in a pseudo-terminal of our own) and polled by
// its provider: it must still run after a restart, the provider's start-up window and as
// many late looks for the unbound pane's session as two minutes of them make, here made at
// a shorter interval.
TEST(OpenCodePanePeerTest, APaneStartedByTheAppSurvivesARestartAndTheProvidersPolling)
{
    const QString opencode = test::requirePeerCommand(QStringLiteral("opencode"));
    ASSERT_FALSE(opencode.isEmpty());
    testing::ScopedTestHome home;
    const testing::ScopedIgnoredSignals likeTheApplication({SIGPIPE});
    AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    const QString project = home.path(QStringLiteral("project"));
    QDir().mkpath(project);
    const QStringList environment = test::privateOpenCodeEnvironment(home, opencode);

    testing::LaunchFixture fixture;
    PaneLaunchDependencies dependencies = fixture.dependencies();
    dependencies.applicationEnvironment = [environment] { return environment; };
    dependencies.allocatePort = [](double) { return std::optional<int>(freePort()); };
    const std::shared_ptr<Tab> tab = Tab::create(QUuid::createUuid(), QStringLiteral("web"), project);
    PaneLauncher::AddPaneRequest request;
    request.name = QStringLiteral("oc");
    request.harness = Harness::OpenCode;
    request.worktreeDirectory = project;
    const std::shared_ptr<Pane> pane = PaneLauncher(dependencies).addPane(tab, request);
    ASSERT_TRUE(pane && pane->terminalController());

    const auto start = [&](TerminalController& controller) {
        controller.setPendingShell(QStringLiteral("/bin/bash"));
        controller.startProcess();
        return isRunning(controller);
    };
    ASSERT_TRUE(start(*pane->terminalController()));
    ASSERT_FALSE(fixture.monitors->made.isEmpty());
    const auto answeredLists = std::make_shared<int>(0);
    std::unique_ptr<OpenCodeStatusProvider> provider =
        providerFor(*pane, *tab, fixture.monitors->made.last(), answeredLists);
    provider->start();
    // Up once its server has answered the provider's look for the pane's session.
    const QString answered = QStringLiteral("statusline.opencode.session.waiting_for_create");
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return recorded(answered) > 0; }, 60000));

    // A restart, as the exit prompt's Restart runs it: a new port and password, the old process ended.
    std::shared_ptr<TerminalController> before = pane->terminalController();
    provider.reset();
    ASSERT_TRUE(LauncherRelaunchSupport(dependencies).restart(*tab, *pane, nullptr));
    ASSERT_NE(pane->terminalController(), before);
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return !isRunning(*before); }, 20000));
    TerminalController& restarted = *pane->terminalController();
    ASSERT_TRUE(start(restarted));
    const int answeredBefore = recorded(answered);
    const QString unbindable = QStringLiteral("statusline.opencode.session.unbindable");
    const int unbindableBefore = recorded(unbindable);
    // Two minutes of late looks come every 5 s; these come every second.
    OpenCodeStatusProvider::Options options;
    options.latePollInterval = 1s;
    const int latePolls = int(std::chrono::minutes(2) / OpenCodeStatusProvider::Options().latePollInterval);
    provider = providerFor(*pane, *tab, fixture.monitors->made.last(), answeredLists, options);
    provider->start();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return recorded(answered) > answeredBefore; }, 60000));

    // The tool's process, serving by now, runs with no signal blocked and none ignored that it
    // does not ignore itself (glibc's internal ones were, through the spawn). SIGPIPE is not
    // looked at: Bun ignores it itself, at a moment of its own; the pty tests check that the
    // spawn hands it over at its default.
    const pid_t tool = restarted.session()->processId();
    const std::optional<quint64> blockedSet = signalSetOf(tool, QStringLiteral("SigBlk"));
    const std::optional<quint64> ignoredSet = signalSetOf(tool, QStringLiteral("SigIgn"));
    ASSERT_TRUE(blockedSet && ignoredSet);
    EXPECT_EQ(*blockedSet, 0U);
    for (const int number : {SIGUSR1, SIGUSR2, 32, SIGRTMIN})
        EXPECT_FALSE(testing::signalIsIn(*ignoredSet, number)) << "signal " << number << " is ignored";

    // No prompt makes a session, so the provider gives up its start-up window and polls on.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return recorded(unbindable) > unbindableBefore; }, 60000));
    const int listsBefore = *answeredLists;
    QElapsedTimer polling;
    polling.start();
    const bool polled = zenquil::testing::waitForCondition(
        [&] { return !isRunning(restarted) || *answeredLists - listsBefore >= latePolls; }, 120000);
    EXPECT_TRUE(polled) << "only " << *answeredLists - listsBefore << " late looks were answered";
    EXPECT_TRUE(isRunning(restarted)) << "OpenCode ended after " << polling.elapsed() << " ms and "
                                      << *answeredLists - listsBefore << " late looks:\n"
                                      << screenText(*restarted.session()).toStdString();
    provider.reset();
    restarted.session()->terminate();
    before->session()->terminate();
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return !restarted.session()->isProcessRunning(); }, 20000));
    AppLog::setStderrSinkForTesting(testing::heldAppLogSink());
    AppLog::setJournalSocketPathForTesting({});
}

// A stand-in for OpenCode that serves what the provider asks for on its --port, once the file
// "listen" appears beside it; a port taken by someone else ends it, as it ends OpenCode. It
// writes its arguments to "arguments-<pid>" first.
const char* const kSlowOpenCode = R"(#!/usr/bin/python3
import http.server, json, os, socket, sys, time
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'arguments-%d' % os.getpid()), 'w') as f:
    f.write('\n'.join(sys.argv[1:]))
port = int(sys.argv[sys.argv.index('--port') + 1])
while not os.path.exists(os.path.join(here, 'listen')):
    time.sleep(0.02)
session = {'id': 'ses_slowstart00001', 'title': 'x', 'directory': os.getcwd(),
           'time': {'created': int(time.time() * 1000), 'updated': int(time.time() * 1000)}}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def answer(self, value):
        body = json.dumps(value).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == '/global/health':
            self.answer({'healthy': True, 'version': '1.0.0'})
        elif self.path == '/session':
            self.answer([session])
        elif self.path == '/event':
            self.send_response(200)
            self.send_header('Content-Type', 'text/event-stream')
            self.end_headers()
            while True:
                time.sleep(1)
        else:
            self.answer(session)
    def do_PATCH(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        self.answer(session)
try:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
except OSError as error:
    print('port taken:', error, flush=True)
    sys.exit(1)
server.daemon_threads = True
server.serve_forever()
)";

// A pane started with "--continue" whose OpenCode stand-in runs the way the pane starts it.
struct SlowStartPane {
    testing::ScopedTestHome home;
    testing::LaunchFixture fixture;
    PaneLaunchDependencies dependencies;
    QString bin;
    std::shared_ptr<Tab> tab;
    std::shared_ptr<Pane> pane;

    explicit SlowStartPane(std::function<std::optional<int>()> ports)
    {
        bin = home.path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString project = home.path(QStringLiteral("project"));
        QDir().mkpath(project);
        QFile script(bin + QStringLiteral("/opencode"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly) && script.write(kSlowOpenCode) > 0);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList environment{
            QStringLiteral("HOME=") + home.home(),
            QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin"),
            QStringLiteral("TERM=xterm-256color"),
            QStringLiteral("XDG_CONFIG_HOME=") + home.configHome(),
        };
        dependencies = fixture.dependencies();
        dependencies.applicationEnvironment = [environment] { return environment; };
        dependencies.allocatePort = [ports](double) { return ports(); };
        tab = Tab::create(QUuid::createUuid(), QStringLiteral("web"), project);
        PaneLauncher::AddPaneRequest request;
        request.name = QStringLiteral("oc");
        request.harness = Harness::OpenCode;
        request.worktreeDirectory = project;
        // Options the launch adds beside the pane's own, which a restart keeps.
        request.launchArgs = QStringList{QStringLiteral("--continue")};
        pane = PaneLauncher(dependencies).addPane(tab, request);
    }

    // The arguments the stand-in started with, by process.
    QList<QStringList> startedWith() const
    {
        QList<QStringList> all;
        for (const QFileInfo& file : QDir(bin).entryInfoList({QStringLiteral("arguments-*")}, QDir::Files, QDir::Time)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                all << QString::fromUtf8(f.readAll()).split(u'\n');
        }
        return all;
    }
    void letItListen() const { QFile(bin + QStringLiteral("/listen")).open(QIODevice::WriteOnly); }

    ~SlowStartPane()
    {
        if (pane && pane->terminalController() && pane->terminalController()->session())
            pane->terminalController()->session()->terminate();
    }
};

bool startIn(TerminalController& controller)
{
    controller.setPendingShell(QStringLiteral("/bin/bash"));
    controller.startProcess();
    return isRunning(controller);
}

OpenCodeStatusProvider::Options shortWindow()
{
    OpenCodeStatusProvider::Options options;
    options.startupRetryInterval = 20ms;
    options.startupTimeout = 200ms;
    options.latePollInterval = 50ms;
    return options;
}

// OpenCode that opens its port after the start-up window (25 s on a busy machine, here as
// long as the test wants) is its own slow start, not a lost race: it keeps running with the
// launch's --continue and is bound once it answers.
TEST(OpenCodePaneStartTest, AServerSlowerThanTheWindowKeepsItsProcessAndItsContinue)
{
    SlowStartPane slow([] { return std::optional<int>(freePort()); });
    ASSERT_TRUE(slow.pane && slow.pane->terminalController());
    TerminalController& controller = *slow.pane->terminalController();
    ASSERT_TRUE(startIn(controller));
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !slow.startedWith().isEmpty(); }, 20000));
    EXPECT_TRUE(slow.startedWith().first().contains(QStringLiteral("--continue")));

    int racesLost = 0;
    const auto answeredLists = std::make_shared<int>(0);
    OpenCodeStatusProvider::Options options = shortWindow();
    options.startupGrace = 10min;
    std::unique_ptr<OpenCodeStatusProvider> provider =
        providerFor(*slow.pane, *slow.tab, slow.fixture.monitors->made.last(), answeredLists, options);
    provider->onPortRaceLost = [&] { ++racesLost; };
    provider->start();
    ASSERT_TRUE(zenquil::testing::waitForCondition([] { return recorded(QStringLiteral("statusline.opencode.server.slow_start")) > 0; },
                                20000));
    const pid_t process = controller.session()->processId();

    slow.letItListen();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return provider->boundSessionID().has_value(); }, 20000));
    EXPECT_EQ(*provider->boundSessionID(), QStringLiteral("ses_slowstart00001"));
    EXPECT_EQ(racesLost, 0);
    EXPECT_EQ(recorded(QStringLiteral("opencode.port_allocation.failed")), 0);
    EXPECT_TRUE(isRunning(controller));
    EXPECT_EQ(controller.session()->processId(), process);
    EXPECT_EQ(slow.startedWith().size(), 1);
    provider.reset();
}

// Someone else on the pane's port is a lost race: the pane restarts OpenCode once, on a new
// port, still with the launch's --continue.
TEST(OpenCodePaneStartTest, APortTakenByAnotherListenerRestartsOnceWithTheContinue)
{
    QTcpServer taker;
    ASSERT_TRUE(taker.listen(QHostAddress::LocalHost, 0));
    // It answers nothing: each connection is closed at once.
    QObject::connect(&taker, &QTcpServer::newConnection, &taker, [&taker] {
        while (QTcpSocket* socket = taker.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    int allocated = 0;
    SlowStartPane slow([&] { return std::optional<int>(allocated++ == 0 ? int(taker.serverPort()) : freePort()); });
    ASSERT_TRUE(slow.pane && slow.pane->terminalController());
    slow.letItListen();
    ASSERT_TRUE(startIn(*slow.pane->terminalController()));
    // The lost race restarts the pane at once: the first process must have told its arguments.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return slow.startedWith().size() == 1; }, 20000));

    int racesLost = 0;
    const auto answeredLists = std::make_shared<int>(0);
    OpenCodeStatusProvider::Options options = shortWindow();
    std::unique_ptr<OpenCodeStatusProvider> provider =
        providerFor(*slow.pane, *slow.tab, slow.fixture.monitors->made.last(), answeredLists, options);
    provider->onPortRaceLost = [&] { ++racesLost; };
    provider->start();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return racesLost > 0; }, 20000));
    EXPECT_EQ(recorded(QStringLiteral("statusline.opencode.server.slow_start")), 0);

    // What the pane does on a lost race.
    provider.reset();
    ASSERT_TRUE(LauncherRelaunchSupport(slow.dependencies).restart(*slow.tab, *slow.pane, nullptr));
    ASSERT_NE(slow.pane->opencode().port, std::optional<int>(taker.serverPort()));
    ASSERT_TRUE(startIn(*slow.pane->terminalController()));
    provider = providerFor(*slow.pane, *slow.tab, slow.fixture.monitors->made.last(), answeredLists, options);
    provider->onPortRaceLost = [&] { ++racesLost; };
    provider->start();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return provider->boundSessionID().has_value(); }, 20000));
    EXPECT_EQ(racesLost, 1);
    const QList<QStringList> started = slow.startedWith();
    ASSERT_EQ(started.size(), 2);
    for (const QStringList& arguments : started)
        EXPECT_TRUE(arguments.contains(QStringLiteral("--continue"))) << arguments.join(u' ').toStdString();
    provider.reset();
}

} // namespace
} // namespace zenquil
