/*
 * Drives the application controller from launch to the end of a quit, with fakes for the services
 * around it. The fixture owns the fakes and gives the controller pointers to them, so they must
 * outlive it. Results are read from outside: the lifecycle marker in a temporary home, the
 * recorded trace events, a log shared by the fakes for flush and stop, and the number of quit
 * calls. Termination goes on after the request returns, so tests wait for it to finish before they
 * check what it left behind.
 */
#include "App/AppController.h"
#include "App/AuxiliaryWindowRegistry.h"
#include "App/MainWindow.h"
#include "App/SettingsWindow.h"
#include "App/UnixSignalWatcher.h"
#include "Platform/AppEvents.h"
#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Process/HelperProcessGroups.h"
#include "Platform/Process/ProcessSession.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRuntimeManifest.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldRunner.h"
#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Support/JsonReader.h"
#include "Support/PrivateFile.h"
#include "Support/NextEmission.h"
#include "Support/Uuid.h"
#include "Views/ScreenRoom.h"
#include "Views/Theme.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <string>
#include <vector>

namespace zenquil {
namespace {

using DevRun = RecursiveDevelopmentRunContext::Run;

// Carries one signal that a coroutine can wait for, so that a test decides when the fake server's
// stop goes on. Q_OBJECT in a .cpp file is also why the .moc file is included at the end.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// An Agent Control server whose stop ends at once, when the test opens the gate, or never.
class FakeAgentControl : public AgentControlStopping {
public:
    // WhenOpened and Never run the same code, as both wait for the gate. Never only says that the
    // test keeps it shut until the termination is over.
    enum class Mode { Immediate, WhenOpened, Never };
    FakeAgentControl(Mode mode, std::vector<std::string>* log)
        : mode_(mode)
        , log_(log)
    {
    }
    // Logs at both ends, so the log tells a stop that has only begun from one that has finished.
    // The coroutine uses this object again after the gate opens, so the object has to live until
    // then.
    QCoro::Task<void> stop() override
    {
        ++calls;
        log_->push_back("stop started");
        if (mode_ != Mode::Immediate)
            co_await NextEmission(&gate, &Gate::opened);
        log_->push_back("stop finished");
    }
    int calls = 0;
    Gate gate;

private:
    Mode mode_;
    std::vector<std::string>* log_;
};

// Writes to the same log as the fake server, which makes the order of the flush and the stop
// visible to a test.
class FakeSessionWrite : public PendingSessionWrite {
public:
    explicit FakeSessionWrite(std::vector<std::string>* log)
        : log_(log)
    {
    }
    void flush() override { log_->push_back("session flushed"); }

private:
    std::vector<std::string>* log_;
};

class FakeNotifications : public NotificationResponseState {
public:
    bool isHandlingNotificationResponse() const override { return handling; }
    bool handling = false;
};

class FakeAuxiliaryCheck : public AuxiliaryWindowCheck {
public:
    void checkOpenWindows() override { ++checks; }
    int checks = 0;
};

class FakeWindowContent : public ShellWindowContent {
public:
    // The label has no parent, so the caller has to take it over. Its object name lets findChild
    // show that it ended up in the window, and the counter shows whether the content was built
    // again.
    QWidget* makeSettingsContent(AppState&, AppSettings&) override
    {
        ++settingsBuilt;
        auto* label = new QLabel(QStringLiteral("settings"));
        label->setObjectName(QStringLiteral("fake-settings-content"));
        return label;
    }
    QWidget* makeDashboardContent(const QString& windowID, AppSettings&) override
    {
        auto* label = new QLabel(windowID);
        label->setObjectName(QStringLiteral("fake-dashboard-content"));
        return label;
    }
    int settingsBuilt = 0;
};

// The window system's side of activation: it records what each request found in the
// environment and activates nothing, as a compositor that refuses.
class FakeWindowSystem : public WindowActivation::WindowSystem {
public:
    bool takesActivationTokens() const override { return takesTokens; }
    void requestActivation(QWidget&) override
    {
        // Read at the moment of the request, because the variable is expected to be set only for
        // that long. An unset variable reads as an empty array, which is how a request without a
        // token looks.
        requests << qgetenv("XDG_ACTIVATION_TOKEN");
    }
    void markWantsAttention(QWidget&) override { ++marked; }

    bool takesTokens = true;
    QList<QByteArray> requests;
    int marked = 0;
};

class AppControllerTest : public ::testing::Test {
protected:
    // The tracing service is shared by the whole process, so events left by one test would
    // otherwise be counted in the next.
    void SetUp() override
    {
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    void TearDown() override
    {
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }

    // Reads the fixture's members at the call, so a test that wants another server fake, window
    // system or launch token has to set it before. The quit callback only counts, which keeps the
    // test running after a termination.
    std::unique_ptr<AppController> makeController(std::optional<DevRun> run = std::nullopt,
                                                  std::chrono::milliseconds stopTimeout = std::chrono::seconds(5),
                                                  bool menuCommands = false)
    {
        ShellServices services;
        services.agentControl = agentControl_.get();
        services.sessionWrite = &session_;
        services.notificationResponses = &notifications_;
        services.auxiliaryWindows = &auxiliary_;
        services.windowContent = &content_;
        services.terminalOutput = &terminalOutput_;
        services.windowSystem = windowSystem_;
        AppController::Options options;
        options.activationToken = launchActivationToken_;
        options.developmentRun = run;
        options.agentControlStopTimeout = stopTimeout;
        options.quit = [this] { ++quits_; };
        options.installMenuCommands = menuCommands;
        return std::make_unique<AppController>(services, options);
    }

    // Without a readable JSON object the result is empty, so a marker that was never written shows
    // as isEmpty and does not fail the read.
    QJsonObject marker() const
    {
        return JsonReader::parseObject(testing::readFile(home_.dataHome() + QStringLiteral("/zenquil/app-lifecycle.json")))
            .value_or(QJsonObject());
    }

    QList<TracingService::RecordedEvent> events(const QString& name) const
    {
        QList<TracingService::RecordedEvent> found;
        for (const auto& e : TracingService::shared().recordedEventsForTesting()) {
            if (e.name == name)
                found.append(e);
        }
        return found;
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& e : TracingService::shared().recordedEventsForTesting())
            names.append(e.name);
        return names;
    }

    // Returns false when the termination has not finished in time. Callers assert on it, since the
    // marker, the events and the quit count are settled only by then.
    bool waitForTermination(AppController& controller, int ms = 5000)
    {
        return zenquil::testing::waitForCondition([&] { return controller.hasFinishedTermination(); }, ms);
    }

    // Declared first, so the temporary home is in place before the other members are built and
    // goes away after them.
    testing::ScopedTestHome home_;
    WindowActivation::WindowSystem* windowSystem_ = nullptr;
    QByteArray launchActivationToken_;
    std::vector<std::string> log_;
    // log_ stands above the fakes because they hold its address. The server fake sits behind a
    // pointer so that a test can put in one with another mode, which it must do before it makes
    // the controller.
    std::unique_ptr<FakeAgentControl> agentControl_ =
        std::make_unique<FakeAgentControl>(FakeAgentControl::Mode::Immediate, &log_);
    FakeSessionWrite session_{&log_};
    FakeNotifications notifications_;
    FakeAuxiliaryCheck auxiliary_;
    FakeWindowContent content_;
    TerminalOutputScheduler terminalOutput_;
    int quits_ = 0;
};

TEST_F(AppControllerTest, LaunchShowsTheDarkMainWindowAndMarksTheLaunchRunning)
{
    auto controller = makeController();
    // The constructor alone makes no main window; didFinishLaunching does.
    EXPECT_EQ(controller->mainWindow(), nullptr);
    controller->didFinishLaunching();

    MainWindow* window = controller->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zenquil"));
    // The expected sizes are worked out from the room on the window's screen and not written as
    // numbers, so the test also holds on a small screen.
    EXPECT_EQ(window->size(), MainWindow::defaultSize(ScreenRoom::of(window)));
    EXPECT_EQ(window->minimumSize(), MainWindow::minimumFor(ScreenRoom::of(window)));
    EXPECT_EQ(Theme::appliedChrome(window), Theme::mainWindowChrome());
    EXPECT_EQ(window->palette().color(QPalette::Window), Theme::chrome());
    // The application's style is a proxy around Fusion, so the name is read from the base style.
    // The assert protects the call through the pointer.
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), Theme::accent());

    EXPECT_EQ(marker().value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    // The marker carries the identifier of this launch. A quit has to leave the same one behind,
    // which a later test checks.
    EXPECT_EQ(marker().value(QStringLiteral("launchID")).toString(), Uuid::format(controller->lifecycleLaunchID()));
    ASSERT_TRUE(controller->launchLifecycleResult());
    EXPECT_EQ(controller->launchLifecycleResult()->writeResult, ApplicationLifecycleMarkerWriteResult::Written);
    EXPECT_EQ(window->launchLifecycleResult(), *controller->launchLifecycleResult());

    QAction* quit = controller->quitAction();
    // Qt serves a shortcut only for an action that has been added to a widget, so being in this
    // list matters as much as the key itself.
    EXPECT_TRUE(window->actions().contains(quit));
    EXPECT_EQ(quit->text(), QStringLiteral("Quit Zenquil"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
}

TEST_F(AppControllerTest, ClosingTheMainWindowKeepsRunningAndReopenBringsItBack)
{
    auto controller = makeController();
    controller->didFinishLaunching();
    MainWindow* window = controller->mainWindow();
    // With this setting on, Qt would end the application by itself as soon as its last window
    // closed.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    window->close();
    QCoreApplication::processEvents(); // a quit on the last window would be posted
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller->isTerminating());
    EXPECT_EQ(quits_, 0);

    // While a notification click is being handled, the click brings the window itself.
    notifications_.handling = true;
    controller->handleReopen();
    EXPECT_FALSE(window->isVisible());
    notifications_.handling = false;
    controller->handleReopen();
    EXPECT_TRUE(window->isVisible());
    // Closing only hid the window, so reopening shows the one made at launch, and the pointer
    // taken at the start is still good.
    EXPECT_EQ(controller->mainWindow(), window);
}

// On Wayland the window comes forward only with the token of what the user acted on (a banner,
// a launcher): it must be in place when the activation is asked for, and gone afterwards so no
// pane's program inherits it. Where the activation is refused, the window is marked at least.
TEST_F(AppControllerTest, ActivationAsksWithTheTokenItWasHandedAndAtLeastMarksTheWindow)
{
    // Declared before the controller and so destroyed after it. windowSystem_ has to be set before
    // makeController, which copies the pointer into the services.
    FakeWindowSystem system;
    windowSystem_ = &system;
    launchActivationToken_ = "launcher-token";
    auto controller = makeController();
    controller->didFinishLaunching();
    MainWindow* window = controller->mainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(system.requests, QList<QByteArray>{"launcher-token"}) << "the launch's own token, once";

    // requestedWith is what the fake read from the environment during the request. It is empty
    // where no token may be in place: none was given, the text contains a space, or the window
    // system takes none.
    const struct {
        const char* what;
        bool takesTokens;
        std::function<void()> act;
        QByteArray requestedWith;
    } cases[] = {
        {"a second launch", true, [&] { controller->handleReopen("second-launch-token"); }, "second-launch-token"},
        {"a banner", true, [&] { controller->bringMainWindowForward("banner-token"); }, "banner-token"},
        {"no token", true, [&] { controller->handleReopen(); }, {}},
        {"not a token's shape", true, [&] { controller->handleReopen("two words"); }, {}},
        {"a window system without tokens", false, [&] { controller->handleReopen("x11-has-none"); }, {}},
    };
    // Another window is active while the main one is asked for.
    QWidget other;
    other.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&other] { return other.isActiveWindow(); }, zenquil::testing::scaledDeadlineMs(5000)));
        // Hidden first, so that a visible window afterwards is the work of the call under test.
        window->hide();
        system.takesTokens = c.takesTokens;
        system.requests.clear();
        system.marked = 0;
        c.act();
        EXPECT_TRUE(window->isVisible());
        // The list was cleared before the call, so this also shows that the window was asked for
        // exactly once.
        EXPECT_EQ(system.requests, QList<QByteArray>{c.requestedWith});
        EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
        EXPECT_EQ(system.marked, 1) << "refused: marked as wanting attention";
    }

    // Once active, nothing is marked.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->isActiveWindow(); }, zenquil::testing::scaledDeadlineMs(5000)));
    system.marked = 0;
    controller->bringMainWindowForward("banner-token");
    EXPECT_EQ(system.marked, 0);
}

TEST_F(AppControllerTest, QuitWaitsForAgentControlThenMarksCleanAndRecords)
{
    agentControl_ = std::make_unique<FakeAgentControl>(FakeAgentControl::Mode::WhenOpened, &log_);
    auto controller = makeController();
    controller->didFinishLaunching();
    controller->requestTermination();
    // Checked before the event loop runs again, so the output has to be stopped inside
    // requestTermination itself and not in a later step of the quit.
    EXPECT_TRUE(terminalOutput_.isStopped()) << "the panes' output is still parsed while quitting";
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return agentControl_->calls == 1; })) << "the stop never began";
    // Gives a quit that does not wait for the server the chance to go on, so that the checks below
    // could notice it.
    QCoreApplication::processEvents();
    // Nothing of the exit happens while the server is still stopping.
    EXPECT_EQ(marker().value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    EXPECT_TRUE(events(QStringLiteral("app.termination.requested")).isEmpty());
    EXPECT_EQ(quits_, 0);

    emit agentControl_->gate.opened();
    ASSERT_TRUE(waitForTermination(*controller));
    EXPECT_EQ(marker().value(QStringLiteral("state")).toString(), QStringLiteral("clean"));
    EXPECT_EQ(marker().value(QStringLiteral("launchID")).toString(), Uuid::format(controller->lifecycleLaunchID()));
    const auto spans = events(QStringLiteral("app.termination.requested"));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].attributes, (SpanAttributes{{QStringLiteral("result"), QStringLiteral("written")}}));
    EXPECT_EQ(quits_, 1);
    // A waiting session write goes out before anything else.
    EXPECT_EQ(log_, (std::vector<std::string>{"session flushed", "stop started", "stop finished"}));
}

TEST_F(AppControllerTest, QuitRemovesThePaneFilesMadeInTheRuntimeFolder)
{
    const QString runtime = home_.path(QStringLiteral("runtime")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(runtime));
    auto controller = makeController();
    controller->didFinishLaunching();
    const std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), QStringLiteral("T"), home_.path(QStringLiteral("w")));
    controller->appState().appendTab(tab);
    const auto tracker = std::make_shared<testing::FakePullRequestTracker>();
    // One pane for each harness, as the two have different sets of runtime files.
    for (const Harness harness : {Harness::Claude, Harness::Codex}) {
        Pane::Creation creation;
        creation.id = Uuid::create();
        creation.name = QStringLiteral("P");
        creation.harness = harness;
        creation.tab = tab;
        const std::shared_ptr<Pane> pane = Pane::create(creation);
        tab->appendPane(pane);
        PaneMonitorParameters parameters;
        parameters.paneID = creation.id;
        parameters.tabID = tab->id();
        parameters.harness = harness;
        parameters.workingDirectory = tab->directory();
        StatusLineMonitor::Dependencies dependencies;
        dependencies.pullRequests = tracker;
        dependencies.runtimeFolder = runtime;
        auto monitor = std::make_unique<StatusLineMonitor>(parameters, std::move(dependencies));
        // Taken before the move. The pane owns the monitor afterwards, but the object stays where
        // it is, so the reference remains good until the quit removes the monitor.
        const StatusLineMonitor& made = *monitor;
        // The Codex monitor is prepared for a launch before its files are looked for. The Claude
        // monitor gets no such call and must have its files all the same.
        if (harness == Harness::Codex)
            monitor->prepareLaunch();
        pane->installStatusLineMonitor(std::move(monitor));
        using Kind = PaneRuntimeFiles::Kind;
        const QList<Kind> kinds = harness == Harness::Claude
            ? QList<Kind>{Kind::ClaudeSettings, Kind::StatusPayload, Kind::ClaudeHookLog, Kind::ClaudeHookLogScript,
                          Kind::ClaudeAttention}
            : QList<Kind>{Kind::CodexHookScript, Kind::CodexSessionRecord};
        QStringList files;
        for (Kind kind : kinds)
            files << made.runtimeFilePath(kind);
        // Without this check, the empty folder at the end would also pass if no file had ever been
        // made.
        for (const QString& file : files)
            ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }

    controller->requestTermination();
    ASSERT_TRUE(waitForTermination(*controller));
    // QDir::Hidden is needed so that a leftover whose name begins with a dot is listed too.
    EXPECT_TRUE(QDir(runtime).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(runtime).entryList(QDir::Files).join(u' ').toStdString();
    // The quit also takes the monitors away from the panes, while the panes themselves stay in the
    // tab.
    for (const std::shared_ptr<Pane>& pane : tab->panes())
        EXPECT_EQ(pane->statusLineMonitor(), nullptr);
}

TEST_F(AppControllerTest, QuitGoesOnWhenTheAgentControlStopNeverEnds)
{
    agentControl_ = std::make_unique<FakeAgentControl>(FakeAgentControl::Mode::Never, &log_);
    // The gate stays shut, so only the timeout can end the wait. 100 ms keep the test short, where
    // the helper's default would take five seconds.
    auto controller = makeController(std::nullopt, std::chrono::milliseconds(100));
    controller->didFinishLaunching();
    controller->requestTermination();
    ASSERT_TRUE(waitForTermination(*controller));
    EXPECT_EQ(marker().value(QStringLiteral("state")).toString(), QStringLiteral("clean"));
    const auto spans = events(QStringLiteral("app.termination.requested"));
    ASSERT_EQ(spans.size(), 1);
    // Giving up on the server does not spoil the exit: the marker is still written as clean and
    // the result stays written. The timeout appears as an extra attribute, which the ordinary quit
    // does not have.
    EXPECT_EQ(spans[0].attributes, (SpanAttributes{{QStringLiteral("result"), QStringLiteral("written")},
                                                   {QStringLiteral("stop"), QStringLiteral("timeout")}}));
    EXPECT_EQ(quits_, 1);
    // A late end of the abandoned stop finds nothing left to signal.
    emit agentControl_->gate.opened();
    QCoreApplication::processEvents();
    // The abandoned coroutine is still alive after the timeout and runs to its end, so its last
    // entry appears in the log.
    EXPECT_EQ(log_.back(), "stop finished");
}

TEST_F(AppControllerTest, EveryQuitPathRunsTheOneTerminationOnce)
{
    const struct {
        const char* what;
        int signalNumber; // 0: the Quit action
    } cases[] = {{"quit action", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        // The cases share one fixture, so the events, the quits and the stop calls are set back
        // for each of them. log_ just grows, as no check here reads it.
        TracingService::shared().setRecordedEventsForTesting({});
        quits_ = 0;
        agentControl_->calls = 0;
        auto controller = makeController();
        controller->didFinishLaunching();
        // Has to exist before the signals are raised, since their default action would end the
        // test process. It is made after the controller and so destroyed before it.
        UnixSignalWatcher watcher;
        QObject::connect(&watcher, &UnixSignalWatcher::terminationRequested, controller.get(),
                         &AppController::requestTermination);
        // Asked twice in a row, with no wait in between, so the second request arrives while the
        // first is still being served. The counts below must stay at 1.
        for (int i = 0; i < 2; ++i) {
            if (c.signalNumber == 0)
                controller->quitAction()->trigger();
            else
                ::raise(c.signalNumber);
        }
        ASSERT_TRUE(waitForTermination(*controller)) << c.what;
        // Both signals were read from the pipe in the read that began the termination.
        QCoreApplication::processEvents();
        EXPECT_EQ(agentControl_->calls, 1) << c.what;
        EXPECT_EQ(events(QStringLiteral("app.termination.requested")).size(), 1) << c.what;
        EXPECT_EQ(quits_, 1) << c.what;
    }
}

TEST_F(AppControllerTest, QuitBeforeTheLaunchWasRecordedLeavesTheMarkerAlone)
{
    auto controller = makeController();
    // didFinishLaunching has not run, so there is no marker for this launch. The quit must not
    // write one, and it reports ownership_mismatch where an ordinary quit reports written.
    controller->requestTermination();
    ASSERT_TRUE(waitForTermination(*controller));
    EXPECT_TRUE(marker().isEmpty());
    const auto spans = events(QStringLiteral("app.termination.requested"));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].attributes.value(QStringLiteral("result")), QStringLiteral("ownership_mismatch"));
}

TEST_F(AppControllerTest, SettingsToggleShowsHidesAndReusesOneWindow)
{
    auto controller = makeController();
    controller->didFinishLaunching();
    // The first toggle builds the window, the second hides it and the third shows it again.
    // settingsBuilt staying at 1 proves that the content is kept and not made anew.
    emit AppEvents::shared().toggleSettings();
    SettingsWindow* settings = controller->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Zenquil Settings"));
    EXPECT_EQ(settings->size(), QSize(900, 552).boundedTo(ScreenRoom::of(settings)));
    // Equal minimum and maximum sizes are what fix the size of the window.
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize());
    EXPECT_NE(settings->findChild<QLabel*>(QStringLiteral("fake-settings-content")), nullptr);
    EXPECT_TRUE(settings->actions().contains(controller->quitAction()));

    emit AppEvents::shared().toggleSettings();
    EXPECT_FALSE(settings->isVisible());
    emit AppEvents::shared().toggleSettings();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(controller->settingsWindow(), settings);
    EXPECT_EQ(content_.settingsBuilt, 1);
    // The chrome is applied on the turn after the window shows.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return Theme::appliedChrome(settings) == Theme::settingsWindowChrome(); }));
    EXPECT_EQ(Theme::appliedChrome(settings), Theme::settingsWindowChrome());
    EXPECT_FALSE(settings->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(AppControllerTest, EscapeHidesTheSettingsWindow)
{
    auto controller = makeController();
    controller->didFinishLaunching();
    controller->toggleSettings();
    SettingsWindow* settings = controller->settingsWindow();
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible());
}

// Escape and Ctrl+W close the settings and both dashboards, with the focus on the window or
// in a field of it; a menu open in the window takes its Escape for itself.
TEST_F(AppControllerTest, EscapeAndCtrlWCloseTheSettingsAndTheDashboards)
{
    auto controller = makeController();
    controller->didFinishLaunching();
    // The settings are opened with a toggle, so they must be hidden before each call or this would
    // close them. The hide at the end of the loop sees to that, even after a case that failed to
    // close the window.
    const auto open = [&](const char* id) -> QWidget* {
        if (qstrcmp(id, "settings") == 0) {
            controller->toggleSettings();
            return controller->settingsWindow();
        }
        return controller->showAuxiliaryWindow(QString::fromLatin1(id));
    };
    enum class Focus { Window, Field, Menu };
    const QKeyCombination escape(Qt::Key_Escape), ctrlW(Qt::ControlModifier, Qt::Key_W);
    // closes is false for the case with the open menu. There the key has to close the menu and
    // leave the window, and both are checked.
    struct Case {
        const char* window;
        QKeyCombination keys;
        Focus focus;
        bool closes;
    };
    const std::vector<Case> cases{
        {"settings", escape, Focus::Window, true},
        {"settings", ctrlW, Focus::Field, true},
        {"trace-dashboard", escape, Focus::Window, true},
        {"trace-dashboard", escape, Focus::Field, true},
        {"trace-dashboard", ctrlW, Focus::Window, true},
        {"trace-dashboard", ctrlW, Focus::Field, true},
        {"trace-dashboard", escape, Focus::Menu, false},
        {"invariant-dashboard", escape, Focus::Field, true},
        {"invariant-dashboard", ctrlW, Focus::Window, true},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.window) + (c.keys == escape ? " Escape" : " Ctrl+W") + " on the "
            + (c.focus == Focus::Window ? "window" : c.focus == Focus::Field ? "field" : "menu");
        QWidget* window = open(c.window);
        ASSERT_NE(window, nullptr) << label;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << label;
        QWidget* target = window;
        // Each case gets the field, focused or not. Its text must come through unchanged, so a key
        // that closes the window may not edit or clear the field on the way.
        auto* field = new QLineEdit(window);
        field->setText(QStringLiteral("filter"));
        field->show();
        std::unique_ptr<QMenu> menu;
        if (c.focus == Focus::Field) {
            field->setFocus();
            target = field;
        } else if (c.focus == Focus::Menu) {
            menu = std::make_unique<QMenu>(window);
            menu->addAction(QStringLiteral("Copy"));
            menu->popup(window->mapToGlobal(QPoint(10, 10)));
            // popup returns without waiting, so the key is held back until Qt reports this menu as
            // the active popup.
            ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return QApplication::activePopupWidget() == menu.get(); }))
                << label;
            target = menu.get();
        }

        QTest::keyClick(target, c.keys.key(), c.keys.keyboardModifiers());

        EXPECT_EQ(window->isVisible(), !c.closes) << label;
        if (menu) {
            EXPECT_FALSE(menu->isVisible()) << label;
        }
        EXPECT_EQ(field->text(), QStringLiteral("filter")) << label;
        // The same window serves later cases. Leaving the field to its parent would let the fields
        // of earlier cases pile up in it.
        delete field;
        window->hide();
    }
}

TEST_F(AppControllerTest, DashboardsAreOneWindowEachByID)
{
    // didFinishLaunching is left out on purpose of the check: a dashboard can be shown without a
    // main window.
    auto controller = makeController();
    const struct {
        const char* id;
        const char* title;
    } cases[] = {{"trace-dashboard", "Trace Dashboard"}, {"invariant-dashboard", "Invariant Dashboard"}};
    for (const auto& c : cases) {
        QWidget* window = controller->showAuxiliaryWindow(QString::fromLatin1(c.id));
        ASSERT_NE(window, nullptr) << c.id;
        EXPECT_EQ(window->objectName(), QString::fromLatin1(c.id));
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(window->size(), QSize(900, 600));
        EXPECT_EQ(window->minimumSize(), QSize(900, 600));
        EXPECT_TRUE(window->isVisible());
        window->hide();
        // The window was only hidden, so asking for the same identifier again must show that one
        // and not build a second.
        EXPECT_EQ(controller->showAuxiliaryWindow(QString::fromLatin1(c.id)), window) << c.id;
        EXPECT_TRUE(window->isVisible());
    }
    // An identifier that belongs to no dashboard makes no window and gives null, so callers have
    // to check the result.
    EXPECT_EQ(controller->showAuxiliaryWindow(QStringLiteral("main")), nullptr);
}

TEST_F(AppControllerTest, DashboardsLiveInTheRegistryAndGoWithTheController)
{
    // The registry is static and outlives a controller, so windows and requests noted by earlier
    // tests are dropped first.
    AuxiliaryWindowRegistry::resetForTesting();
    auto controller = makeController();
    QWidget* window = controller->showAuxiliaryWindow(QStringLiteral("trace-dashboard"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(AuxiliaryWindowRegistry::window(QStringLiteral("trace-dashboard")), window);
    EXPECT_NE(window->findChild<QLabel*>(QStringLiteral("fake-dashboard-content")), nullptr);
    EXPECT_TRUE(window->actions().contains(controller->quitAction()));
    // The open-window action alone is no request.
    EXPECT_FALSE(AuxiliaryWindowRegistry::requestedWindowIDs().contains(QStringLiteral("trace-dashboard")));
    // The controller must take its windows out of the registry, and its way of opening them as
    // well. openWindow below therefore gives null and does not reach into the destroyed
    // controller.
    controller.reset();
    EXPECT_EQ(AuxiliaryWindowRegistry::window(QStringLiteral("trace-dashboard")), nullptr);
    EXPECT_EQ(AuxiliaryWindowRegistry::openWindow(QStringLiteral("trace-dashboard")), nullptr);
}

TEST_F(AppControllerTest, WithoutACheckServiceTheRegistryChecksAtTheFirstActivation)
{
    ShellServices services;
    // auxiliaryWindows is left unset, so the check falls to the registry. It shows as a trace
    // event here, where other tests read the counter of the fake.
    services.windowContent = &content_;
    AppController::Options options;
    options.quit = [this] { ++quits_; };
    AppController controller(services, options);
    // Emitted by hand, so the test does not depend on the window system. Two activations must
    // still give one event.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(events(QStringLiteral("app.launch.auxiliary_windows_checked")).size(), 1);
}

TEST_F(AppControllerTest, OnlyTheFirstActivationChecksTheAuxiliaryWindows)
{
    auto controller = makeController();
    // Taken after construction, so the comparison counts only the checks that the state changes
    // below cause.
    const int before = auxiliary_.checks;
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(auxiliary_.checks, before);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(auxiliary_.checks, before + 1);
}

TEST_F(AppControllerTest, AWindowBecomingKeyChecksTheAuxiliaryWindowsOnceLaunched)
{
    auto controller = makeController();
    QWidget other;
    // Asking for winId creates the native window. A widget that was never shown would otherwise
    // have no windowHandle to pass along.
    other.winId();
    QWindow* window = other.windowHandle();
    ASSERT_NE(window, nullptr);
    const int before = auxiliary_.checks;
    // The launch is not finished yet, so a window gaining the focus must not lead to a check.
    emit qApp->focusWindowChanged(window);
    EXPECT_EQ(auxiliary_.checks, before);

    controller->didFinishLaunching();
    // The launch may have made checks of its own, so the count starts anew here. Two of the three
    // changes that follow name a window; the null one means that the focus was lost and adds
    // nothing, which makes +2.
    const int launched = auxiliary_.checks;
    emit qApp->focusWindowChanged(window);
    emit qApp->focusWindowChanged(nullptr);
    emit qApp->focusWindowChanged(window);
    EXPECT_EQ(auxiliary_.checks, launched + 2);
}

TEST_F(AppControllerTest, MenuShortcutsServeEveryWindowAlsoWithTheMainWindowClosed)
{
    AuxiliaryWindowRegistry::resetForTesting();
    // makeController leaves the menu commands out unless asked, so the third argument has to be
    // true for the shortcuts to exist.
    auto controller = makeController(std::nullopt, std::chrono::seconds(5), true);
    controller->didFinishLaunching();
    ASSERT_NE(controller->menuCommands(), nullptr);
    controller->toggleSettings();
    // From here on the shortcuts cannot lean on a visible main window; the settings window alone
    // has the focus.
    controller->mainWindow()->close();
    SettingsWindow* settings = controller->settingsWindow();
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));

    // Requested first, then opened, from a window without a menu bar.
    QTest::keyClick(settings, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QWidget* trace = controller->auxiliaryWindow(QStringLiteral("trace-dashboard"));
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->isVisible());
    // Here the identifier counts as requested, while showAuxiliaryWindow on its own leaves it out.
    // The shortcut therefore does more than open the window.
    EXPECT_TRUE(AuxiliaryWindowRegistry::requestedWindowIDs().contains(QStringLiteral("trace-dashboard")));

    trace->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(trace));
    // The shortcut toggles the settings from the dashboard: the first press hides the window that
    // is still open, the second shows it again.
    QTest::keyClick(trace, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
    QTest::keyClick(trace, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(settings->isVisible());
    // The controller goes first and clears its own windows. The reset then drops the request that
    // the shortcut noted, so it does not reach a later test.
    controller.reset();
    AuxiliaryWindowRegistry::resetForTesting();
}

TEST_F(AppControllerTest, DevelopmentRunManifestFollowsLaunchAndQuit)
{
    // A fixed identifier makes the expected values predictable. Its first eight digits, in lower
    // case, are the 3f2504e0 expected in the started event.
    const DevRun run{QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"))};
    const QString manifestPath = home_.dataHome() + QStringLiteral("/") + run.persistenceSubdirectory()
                                 + QStringLiteral("/recursive-development-runtime.json");
    auto controller = makeController(run);
    controller->didFinishLaunching();
    auto manifest = RecursiveDevelopmentRuntimeManifest::decode(testing::readFile(manifestPath));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->state, RecursiveDevelopmentRuntimeState::Ready);
    EXPECT_EQ(manifest->windowTitle, QStringLiteral("Zenquil"));
    // value(0) gives an empty event if none was recorded, so a missing event fails the comparison
    // and does not read past the end of the list.
    EXPECT_EQ(events(QStringLiteral("recursive_development.run.started")).value(0).attributes,
              (SpanAttributes{{QStringLiteral("run.id_prefix"), QStringLiteral("3f2504e0")},
                              {QStringLiteral("result"), QStringLiteral("starting")}}));
    EXPECT_EQ(events(QStringLiteral("recursive_development.run.ready")).value(0).attributes.value(QStringLiteral("result")),
              QStringLiteral("visible"));

    controller->requestTermination();
    ASSERT_TRUE(waitForTermination(*controller));
    // The file is read again because the quit rewrites it: the state goes from Ready to Stopped at
    // the same path.
    manifest = RecursiveDevelopmentRuntimeManifest::decode(testing::readFile(manifestPath));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->state, RecursiveDevelopmentRuntimeState::Stopped);
    const QStringList names = eventNames();
    EXPECT_LT(names.indexOf(QStringLiteral("app.termination.requested")),
              names.indexOf(QStringLiteral("recursive_development.run.stopped")));
}

TEST_F(AppControllerTest, AnOrdinaryRunWritesNoManifest)
{
    auto controller = makeController();
    controller->didFinishLaunching();
    controller->requestTermination();
    ASSERT_TRUE(waitForTermination(*controller));
    // With no development run in the options, neither the folder for such runs nor an event about
    // one may appear, at launch or at quit.
    EXPECT_FALSE(QDir(home_.dataHome() + QStringLiteral("/zenquil-recursive-runs")).exists());
    for (const QString& name : eventNames())
        EXPECT_FALSE(name.startsWith(QStringLiteral("recursive_development.run."))) << name.toStdString();
}

// A probe, a git command and a custom field that never end on their own, each with a child:
// quitting ends them all, whatever they started, with no event loop left to time them out.
TEST_F(AppControllerTest, QuitEndsEveryHelperStillRunningAndWhatItStarted)
{
    using namespace std::chrono_literals;
    const QString folder = home_.path(QStringLiteral("work"));
    const QString marks = home_.path(QStringLiteral("marks"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(marks));
    // Each stand-in notes its pid and then waits in a child of its own.
    const auto standIn = [&](const QString& name) {
        const QString path = home_.path(QStringLiteral("bin/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(PrivateFile::write(path, ("#!/bin/sh\necho $$ > '" + marks + "/" + name + "'\nsleep 100000\n").toUtf8()));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const QString agent = standIn(QStringLiteral("agent"));
    const QString gitHang = standIn(QStringLiteral("git-hang"));
    const QString field = standIn(QStringLiteral("field"));

    auto controller = makeController();
    controller->didFinishLaunching();

    ToolAgnosticDataProvider::Options probeOptions;
    // The probe, the git command and the custom field each get a limit of an hour. None of them
    // can run out during the test, so only the quit can end the helpers.
    probeOptions.probeTimeout = 1h;
    ToolAgnosticDataProvider probe(folder, QLatin1Char('\'') + agent + QLatin1Char('\''), Date::now(), probeOptions);
    probe.start();
    GitCommandRunner::Options gitOptions;
    gitOptions.shortTimeout = 1h;
    QCoro::Task<void> git = GitCommandRunner(folder, gitOptions)
                                .runGit({QStringLiteral("-c"), QStringLiteral("alias.hang=!'") + gitHang + QLatin1Char('\''),
                                         QStringLiteral("hang")});
    QCoro::Task<CustomFieldExecutionResult> custom =
        CustomFieldRunner::execute(QLatin1Char('\'') + field + QLatin1Char('\''), folder, 3600, {}, {});

    QList<pid_t> standIns;
    for (const QString& name : {QStringLiteral("agent"), QStringLiteral("git-hang"), QStringLiteral("field")}) {
        SCOPED_TRACE(name.toStdString());
        const QString mark = marks + QLatin1Char('/') + name;
        // The shell creates the file before echo fills it, so the file can exist and still be
        // empty. An empty text reads as 0, and the wait goes on until a pid is there.
        ASSERT_TRUE(zenquil::testing::waitForCondition(
            [&] { return testing::readFile(mark).trimmed().toLong() > 0; }, 20000));
        standIns << pid_t(testing::readFile(mark).trimmed().toLong());
    }
    // Each runs in a helper's session of its own, which the quit must end.
    QList<pid_t> sessions;
    // Whatever the checks find, nothing of them outlives the test.
    const auto sweep = qScopeGuard([&] {
        for (const pid_t session : sessions)
            ProcessSession::signalMembers(session, SIGKILL);
    });
    for (const pid_t pid : standIns) {
        const pid_t session = ::getsid(pid);
        // Both asserts come before the session is added to the list. getsid gives -1 on failure,
        // and the test's own session must never get in, because the sweep sends SIGKILL to whole
        // sessions.
        ASSERT_GT(session, 1);
        ASSERT_NE(session, ::getsid(0));
        EXPECT_TRUE(HelperProcessGroups::live().contains(session));
        sessions << session;
    }

    controller->requestTermination();
    ASSERT_TRUE(waitForTermination(*controller));
    for (const pid_t session : sessions)
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return ProcessSession::livingMembers(session).isEmpty(); }))
            << "session " << session << " lives on";
    // The runs see their processes gone, as after any kill.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return git.isReady() && custom.isReady(); }));
    probe.stop();
}

} // namespace
} // namespace zenquil

#include "AppControllerTest.moc"
