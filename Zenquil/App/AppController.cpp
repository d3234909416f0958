/*
 * Runs the application shell from launch to quit. The constructor prepares the theme, the quit
 * action and the hooks into Qt; didFinishLaunching() then creates and shows the main window, while
 * settings and auxiliary windows are built on first demand. Optional services are reached through
 * pointers that may be null, each with a fallback or a skipped step. Every way of quitting leads
 * to requestTermination(), which starts one coroutine that winds things down in a set order and
 * calls the quit function last.
 */
#include "App/AppController.h"

#include "App/AuxiliaryWindowRegistry.h"
#include "App/MainWindow.h"
#include "App/MenuCommands.h"
#include "App/SettingsWindow.h"
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Platform/AppEvents.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/DevelopmentRun/RecursiveRunManifestWriter.h"
#include "Platform/Process/HelperProcessGroups.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Tracing/StartupMarkers.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/NextEmission.h"
#include "Support/Uuid.h"
#include "Views/Theme.h"
#include "Views/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPointer>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

namespace zenquil {

namespace {

// Fires once when the Agent Control server has stopped.
// Sees the main window's first paint after it was exposed (its first frame), marks it for the
// start-up bench and tells the owner, then removes itself.
class FirstFrameWatcher : public QObject {
public:
    // The parent is the watched main window. It owns the watcher and is also the context of the
    // posted callback, so destroying the window before its first paint, or before the callback
    // runs, drops the callback.
    FirstFrameWatcher(QObject* parent, std::function<void()> onFirstFrame)
        : QObject(parent)
        , onFirstFrame_(std::move(onFirstFrame))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            // deleteLater() takes effect only once control is back in the event loop, so the flag
            // keeps a further paint from counting as a first frame in the meantime.
            done_ = true;
            watched->removeEventFilter(this);
            StartupMarkers::mark("first-expose");
            // A filter sees the event before the window handles it. Posting with a zero timer lets
            // this paint go through before the owner's code runs.
            if (onFirstFrame_)
                QTimer::singleShot(0, parent(), std::move(onFirstFrame_));
            deleteLater();
        }
        // Returning false passes the event on; returning true would swallow the window's paint.
        return false;
    }

private:
    std::function<void()> onFirstFrame_;
    bool done_ = false;
};

// A one-shot signal that remembers it has fired. A Qt signal emitted before anyone listens is
// lost, so stopAgentControl() asks hasFinished() first and waits only if the answer is no.
class StopSignal : public QObject {
    Q_OBJECT
public:
    void finish()
    {
        if (!finished_) {
            finished_ = true;
            emit finished();
        }
    }
    bool hasFinished() const { return finished_; }
signals:
    void finished();

private:
    bool finished_ = false;
};

// Spans carry just the first eight characters of the run's ID, not the whole of it.
QString runIDPrefix(const RecursiveDevelopmentRunContext::Run& run)
{
    return Uuid::formatLowercase(run.id).left(8);
}

void recordRunSpan(const QString& name, const RecursiveDevelopmentRunContext::Run& run, const QString& result)
{
    TracingService::shared().record(name, {{QStringLiteral("run.id_prefix"), runIDPrefix(run)},
                                           {QStringLiteral("result"), result}});
}

} // namespace

// Needs the Qt application object to exist already: the theme and the session, activation and
// focus hooks are skipped without one. No window is created here. An empty quit option falls back
// to QCoreApplication::quit(), and a caller that supplies its own decides what happens at the very
// end of termination.
AppController::AppController(ShellServices services, Options options, QObject* parent)
    : QObject(parent)
    , services_(services)
    , stopTimeout_(options.agentControlStopTimeout)
    , quit_(options.quit ? std::move(options.quit) : std::function<void()>([] { QCoreApplication::quit(); }))
    , mainWindowContent_(std::move(options.mainWindowContent))
    , onFirstFrame_(std::move(options.onFirstFrame))
    , installMenuCommands_(options.installMenuCommands)
    , launchActivationToken_(std::move(options.activationToken))
    , lifecycleLaunchID_(Uuid::create())
    , run_(options.developmentRun)
    , appState_(std::make_unique<AppState>())
    , appSettings_(std::make_unique<AppSettings>())
{
    // Closing the main window leaves the process running; only requestTermination ends it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        Theme::applyApplicationTheme(*app);

    quitAction_ = new QAction(QStringLiteral("Quit Zenquil"), this);
    quitAction_->setObjectName(QStringLiteral("quit-action"));
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    // With application scope, Ctrl+Shift+Q works whichever of the application's windows is active,
    // not just the one whose menu holds the action.
    quitAction_->setShortcutContext(Qt::ApplicationShortcut);
    quitAction_->setMenuRole(QAction::QuitRole);
    connect(quitAction_, &QAction::triggered, this, &AppController::requestTermination);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
#if QT_CONFIG(sessionmanager)
        // The desktop session is ending.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { requestTermination(); });
#endif
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppController::handleApplicationStateChanged);
        connect(app, &QGuiApplication::focusWindowChanged, this, &AppController::handleFocusWindowChanged);
    }

    // The builder captures this, so the registry must not keep it longer than the controller
    // lives; the destructor replaces it with an empty one.
    AuxiliaryWindowRegistry::setWindowBuilder([this](const QString& windowID, const QString& title) {
        return buildAuxiliaryWindow(windowID, title);
    });
}

AppController::~AppController()
{
    // The builder goes first so that nothing can ask a half-destroyed controller for a new window
    // while the existing ones are being destroyed.
    AuxiliaryWindowRegistry::setWindowBuilder({});
    AuxiliaryWindowRegistry::destroyWindows();
    // Its menus are children of the main window: they go first.
    menuCommands_.reset();
    settingsWindow_.reset();
    mainWindow_.reset();
}

MainWindow* AppController::mainWindow() const { return mainWindow_.get(); }
SettingsWindow* AppController::settingsWindow() const { return settingsWindow_.get(); }

QWidget* AppController::auxiliaryWindow(const QString& windowID) const
{
    return AuxiliaryWindowRegistry::window(windowID);
}

void AppController::addShellActions(QWidget* window)
{
    // An application shortcut needs its action on a visible widget: every window carries it,
    // so the menu bar's keys still work while the main window is closed.
    window->addAction(quitAction_);
    if (menuCommands_)
        window->addActions(menuCommands_->actions());
}

// Runs once; later calls return at the flag. The order matters: the lifecycle result is recorded
// before the main window that takes it, and the window is placed, themed and given its event
// filter before it is shown.
void AppController::didFinishLaunching()
{
    if (launched_)
        return;
    launched_ = true;
    const QString title = QString::fromLatin1(BuildInfo::kDisplayName);

    // Written before any window is built, so a launch that fails further down leaves the state at
    // Starting; Ready follows only after the window is visible.
    if (run_) {
        RecursiveRunManifestWriter::write(RecursiveDevelopmentRuntimeState::Starting, *run_, title);
        recordRunSpan(QStringLiteral("recursive_development.run.started"), *run_, QStringLiteral("starting"));
    }

    // The same launch ID is used again for the Clean record at termination, which ties the two
    // records to one launch.
    launchResult_ = ApplicationLifecycleMarker::record(ApplicationLifecycleState::Running, lifecycleLaunchID_);

    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QString::fromLatin1(BuildInfo::kBundleIdentifier), QIcon(QStringLiteral(":/icons/zenquil.svg"))));

    mainWindow_ = std::make_unique<MainWindow>(*appState_, *appSettings_, *launchResult_, mainWindowContent_);
    WindowPlacement::place(mainWindow_.get());
    Theme::configure(mainWindow_.get(), Theme::mainWindowChrome());
    addShellActions(mainWindow_.get());
    // The main window gets its menu actions from install(), because addShellActions() above ran
    // while menuCommands_ was still null and added only the quit action. Windows built from now on
    // receive both through addShellActions().
    if (installMenuCommands_) {
        menuCommands_ = std::make_unique<MenuCommands>(
            *appState_, KeyBindings::shared(), [this](const QString& windowID) { showAuxiliaryWindow(windowID); });
        menuCommands_->install(*mainWindow_, quitAction_);
        // Windows built before the commands existed.
        QWidget* built[] = {
            settingsWindow_.get(),
            AuxiliaryWindowRegistry::window(QString::fromLatin1(AuxiliaryWindowRegistry::kTraceDashboardID)),
            AuxiliaryWindowRegistry::window(QString::fromLatin1(AuxiliaryWindowRegistry::kInvariantDashboardID)),
        };
        for (QWidget* other : built) {
            if (other)
                other->addActions(menuCommands_->actions());
        }
    }
    // Installed before show() so that the first paint cannot be missed. The callback is moved out
    // with std::exchange, leaving the member empty. With markers enabled and no callback, the
    // watcher still runs to set its mark.
    if (StartupMarkers::enabled() || onFirstFrame_)
        mainWindow_->installEventFilter(new FirstFrameWatcher(mainWindow_.get(), std::exchange(onFirstFrame_, {})));
    mainWindow_->show();
    // An activation token is meant for one activation, so it is taken out of the member as it is
    // used. Without a token the window is just shown.
    if (!launchActivationToken_.isEmpty())
        WindowActivation::bringForward(*mainWindow_, std::exchange(launchActivationToken_, {}), windowSystem());

    if (run_ && mainWindow_->isVisible()) {
        RecursiveRunManifestWriter::write(RecursiveDevelopmentRuntimeState::Ready, *run_, title);
        recordRunSpan(QStringLiteral("recursive_development.run.ready"), *run_, QStringLiteral("visible"));
    }

    connect(&AppEvents::shared(), &AppEvents::toggleSettings, this, &AppController::toggleSettings);
    // Set last, so that focus changes delivered during launch do not start a check of the
    // auxiliary windows.
    observesFocusWindows_ = true;
}

// Hiding keeps the window and its content, so the next toggle shows the same instance again. The
// test is for visibility, not focus: a settings window lying behind others is hidden, not raised.
void AppController::toggleSettings()
{
    if (settingsWindow_ && settingsWindow_->isVisible()) {
        settingsWindow_->hide();
        return;
    }
    showSettings();
}

// The window is shown first because the first call also builds its content; a signal sent earlier
// would find no content there to receive it.
void AppController::showSettingsSection(const QString& section)
{
    showSettings();
    emit AppEvents::shared().showSettingsSection(QVariantMap{{QString::fromLatin1(AppEvents::kSectionKey), section}});
}

void AppController::showSettings()
{
    // Built once and reused until the controller is destroyed. Without a content service the
    // window opens empty. The main window pointer passed for placement is null if settings are
    // opened before launch has finished.
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsWindow>();
        if (services_.windowContent)
            settingsWindow_->setContent(services_.windowContent->makeSettingsContent(*appState_, *appSettings_));
        Theme::pinWindowChrome(settingsWindow_.get(), Theme::settingsWindowChrome());
        addShellActions(settingsWindow_.get());
        WindowPlacement::place(settingsWindow_.get(), mainWindow_.get());
    }
    WindowActivation::bringForward(*settingsWindow_, {}, windowSystem());
}

QWidget* AppController::showAuxiliaryWindow(const QString& windowID)
{
    return AuxiliaryWindowRegistry::openWindow(windowID);
}

// Called by the registry through the builder set in the constructor. The window has no QObject
// parent, so nothing deletes it by parentage; it is handed to the caller, and the destructor has
// the registry destroy its windows. The content service may return null for an ID, which leaves an
// empty window of 900 by 600.
QWidget* AppController::buildAuxiliaryWindow(const QString& windowID, const QString& title)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(windowID);
    window->setWindowTitle(title);
    window->setMinimumSize(900, 600);
    window->resize(900, 600);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (services_.windowContent) {
        if (QWidget* content = services_.windowContent->makeDashboardContent(windowID, *appSettings_))
            layout->addWidget(content);
    }
    Theme::pinWindowChrome(window, Theme::dashboardWindowChrome());
    addShellActions(window);
    return window;
}

// While a notification response is being handled the reopen request is dropped, so that it does
// not bring the main window forward on top of whatever the response does.
void AppController::handleReopen(const QByteArray& activationToken)
{
    if (services_.notificationResponses && services_.notificationResponses->isHandlingNotificationResponse())
        return;
    bringMainWindowForward(activationToken);
}

// Does nothing before launch has created the window; the token is not kept for later.
void AppController::bringMainWindowForward(const QByteArray& activationToken)
{
    if (mainWindow_)
        WindowActivation::bringForward(*mainWindow_, activationToken, windowSystem());
}

// A supplied window system is borrowed, not owned, so it has to outlive the controller's use of
// it.
WindowActivation::WindowSystem& AppController::windowSystem() const
{
    return services_.windowSystem ? *services_.windowSystem : WindowActivation::standard();
}

void AppController::handleApplicationStateChanged(Qt::ApplicationState state)
{
    // Only the first activation leads to a check from here. The flag is set just on that path, so
    // earlier changes to other states do not use it up.
    if (state != Qt::ApplicationActive || hasCheckedAuxiliaryWindowsAtLaunch_)
        return;
    hasCheckedAuxiliaryWindowsAtLaunch_ = true;
    checkAuxiliaryWindows();
}

void AppController::handleFocusWindowChanged(QWindow* window)
{
    // Qt reports null when no window of the application has focus any more; only a gain of focus
    // leads to a check.
    if (window && observesFocusWindows_)
        checkAuxiliaryWindows();
}

void AppController::checkAuxiliaryWindows()
{
    if (services_.auxiliaryWindows)
        services_.auxiliaryWindows->checkOpenWindows();
    else
        AuxiliaryWindowRegistry::checkOpenWindows();
}

void AppController::requestTermination()
{
    // The quit action and the end of the desktop session can both arrive here, even while the
    // first request is waiting for Agent Control. The flag is never reset, so the wind-down runs
    // at most once.
    if (terminating_)
        return;
    terminating_ = true;
    startDetached(runTermination());
}

// Returns true if the service stopped, or there is none, and false if the timeout passed first.
// The service pointer and the timeout are copied to locals and no member is read after the wait,
// so resuming here does not depend on the controller still existing.
QCoro::Task<bool> AppController::stopAgentControl()
{
    AgentControlStopping* agentControl = services_.agentControl;
    if (!agentControl)
        co_return true;
    const std::chrono::milliseconds timeout = stopTimeout_;
    auto signal = std::make_unique<StopSignal>();
    // The stop goes on by itself; once we stop waiting, its end finds no signal to fire.
    startDetached([](AgentControlStopping* service, QPointer<StopSignal> done) -> QCoro::Task<void> {
        co_await service->stop();
        if (done)
            done->finish();
    }(agentControl, QPointer<StopSignal>(signal.get())));
    // The detached coroutine runs at once up to its first suspension. If stop() completes without
    // suspending, finished() has already been emitted and waiting for it would last the full
    // timeout.
    if (signal->hasFinished())
        co_return true;
    // On return the unique_ptr destroys the signal, which clears the QPointer held by the detached
    // coroutine. A stop that ends after the timeout then sees null and does nothing more.
    co_return co_await NextEmission(signal.get(), &StopSignal::finished, timeout);
}

void AppController::stopPaneMonitors()
{
    // A stopped monitor removes the files it made for its pane in the runtime folder; nothing
    // else would, since the process ends without tearing the workspace down.
    for (const std::shared_ptr<Tab>& tab : appState_->tabs()) {
        for (const std::shared_ptr<Pane>& pane : tab->panes())
            pane->removeStatusLineMonitor();
    }
}

// Termination in order: silence terminal output, save the session, wait a limited time for Agent
// Control, then clean up and record the end. The first two steps come before the wait, so the
// session write does not depend on how long the stop takes.
QCoro::Task<void> AppController::runTermination()
{
    QPointer<AppController> self(this);
    // What the panes still print is of no use now; parsing it would only hold the quit back.
    if (services_.terminalOutput)
        services_.terminalOutput->stop();
    // A session write still waiting would be lost with the process.
    if (services_.sessionWrite)
        services_.sessionWrite->flush();

    // Control returns to the event loop here, so windows stay alive and other code runs in
    // between. The controller may be destroyed meanwhile, which is why no member may be touched
    // before self has been checked.
    const bool stoppedInTime = co_await stopAgentControl();
    if (!self)
        co_return;
    stopPaneMonitors();

    // Recorded as Clean even if Agent Control timed out: the state says that the process went
    // through its own termination. The timeout shows up only in the span, as an extra "stop"
    // attribute that is absent otherwise.
    const ApplicationLifecycleRecordResult marker =
        ApplicationLifecycleMarker::record(ApplicationLifecycleState::Clean, lifecycleLaunchID_);
    SpanAttributes attributes{{QStringLiteral("result"), applicationLifecycleMarkerWriteResultRawValue(marker.writeResult)}};
    if (!stoppedInTime)
        attributes.insert(QStringLiteral("stop"), QStringLiteral("timeout"));
    TracingService::shared().record(QStringLiteral("app.termination.requested"), attributes);

    if (run_) {
        RecursiveRunManifestWriter::write(RecursiveDevelopmentRuntimeState::Stopped, *run_,
                                          QString::fromLatin1(BuildInfo::kDisplayName));
        recordRunSpan(QStringLiteral("recursive_development.run.stopped"), *run_, QStringLiteral("clean"));
    }

    // Helpers still running (probes, git, gh, custom fields) would outlive us: once the loop
    // has ended, nothing times them out, and the runs that own them are never resumed.
    HelperProcessGroups::endAll();

    // Set before the signal so that its receivers already see the finished state. quit_ is a
    // member read after the emission, so a receiver must not delete the controller directly.
    // Quitting comes last because the steps above need the process still running.
    terminationFinished_ = true;
    emit terminationFinished();
    quit_();
}

} // namespace zenquil

#include "AppController.moc"
