#include "AgentControl/Injection/AgentControlHarnessInjection.h"
#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "App/AppController.h"
#include "App/ApplicationNotificationIcon.h"
#include "App/ApplicationWindowContent.h"
#include "App/CommandLineOptions.h"
#include "App/CoordinatorUpdateAvailability.h"
#include "App/MainWindow.h"
#include "App/MainWindowAssembly.h"
#include "App/ReleaseUpdatePresenter.h"
#include "App/SettingsWindowContent.h"
#include "App/SingleInstanceServer.h"
#include "App/UnixSignalWatcher.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"
#include "Platform/GitHub/GitHubCLIRunner.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Process/HelperProcessGroups.h"
#include "Platform/Process/OpenFilesLimit.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Settings/SettingsWriter.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Services/Notifications/DBusNotificationBackend.h"
#include "Services/Notifications/DesktopNotificationCoordinator.h"
#include "Services/PullRequests/PRTrackingCoordinator.h"
#include "Services/Session/SessionPersistence.h"
#include "Services/StatusMonitor/StatusLineMonitorFactory.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "Support/ActivationToken.h"
#include "Support/Async.h"
#include "Support/PrivateFile.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Views/WindowPlacement.h"
#include "Workspace/AppState.h"
#include "Workspace/RestoredPaneStarter.h"
#include "Workspace/WorkspaceServices.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Quitting writes a session save and settings changes still waiting for the end of their turn.
class SessionFlush final : public zenquil::PendingSessionWrite {
public:
    SessionFlush(std::shared_ptr<zenquil::SessionPersistence> writer, std::shared_ptr<zenquil::SettingsWriter> settings)
        : writer_(std::move(writer))
        , settings_(std::move(settings))
    {
    }
    void flush() override
    {
        writer_->flush();
        settings_->flush();
    }

private:
    std::shared_ptr<zenquil::SessionPersistence> writer_;
    std::shared_ptr<zenquil::SettingsWriter> settings_;
};

// The shell's reopen handling asks the coordinator whether a click is being handled.
class CoordinatorResponseState final : public zenquil::NotificationResponseState {
public:
    explicit CoordinatorResponseState(const zenquil::DesktopNotificationCoordinator& coordinator)
        : coordinator_(coordinator)
    {
    }
    bool isHandlingNotificationResponse() const override { return coordinator_.isHandlingNotificationResponse(); }

private:
    const zenquil::DesktopNotificationCoordinator& coordinator_;
};

// Quitting stops the Agent Control server before the clean exit is recorded.
class AgentControlStop final : public zenquil::AgentControlStopping {
public:
    explicit AgentControlStop(std::shared_ptr<zenquil::AgentControlService> service)
        : service_(std::move(service))
    {
    }
    QCoro::Task<void> stop() override { return service_->stop(); }

private:
    std::shared_ptr<zenquil::AgentControlService> service_;
};

// The check forks git for every restored pane: it waits for the main window's first frame and
// a turn after it, in which the restored panes start their own processes.
QCoro::Task<void> checkResolvedPRsAfterFirstFrame(std::shared_ptr<bool> painted, QPointer<zenquil::AppState> appState)
{
    for (int waited = 0; !*painted && waited < 500; ++waited)
        co_await zenquil::sleepFor(std::chrono::milliseconds(10));
    co_await zenquil::sleepFor(std::chrono::milliseconds(0));
    if (appState)
        co_await zenquil::SessionPersistence::checkForResolvedPRsAfterRestore(*appState);
}

// The launcher's token, when it has a token's shape; the variable is gone either way.
QByteArray takeActivationToken()
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return zenquil::ActivationToken::isWellFormed(token) ? token : QByteArray();
}

bool notifyRunningInstance(const QByteArray& activationToken)
{
    const QStringList candidates = zenquil::SingleInstanceServer::socketCandidates();
    return std::any_of(candidates.cbegin(), candidates.cend(), [&activationToken](const QString& path) {
        return zenquil::SingleInstanceServer::notifyRunningInstance(path, activationToken);
    });
}

} // namespace

int main(int argc, char** argv)
{
    // A closed reader must give EPIPE, never kill us.
    std::signal(SIGPIPE, SIG_IGN);
    // --help, --version and a wrong command line answer here, with or without a display.
    if (const std::optional<int> status = zenquil::CommandLineOptions::answer(argc, argv))
        return *status;
    // Before anything opens a descriptor or starts a program; those get the old limit back.
    zenquil::OpenFilesLimit::raise();
    zenquil::TracingService::installStatusLineMigrationReporter();

    // Before anything exists: an invalid development-run launch ends here with its message.
    const auto developmentRun = zenquil::RecursiveDevelopmentRunContext::validateProcessLaunch();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zenquil"));
    // No application display name: X11 would append it to every window's title ("Zenquil
    // Settings — Zenquil"), and every title already names the application where it should.
    QApplication::setOrganizationName(QStringLiteral("zenquil"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(zenquil::BuildInfo::kBundleIdentifier));

    // The launcher's activation token is this launch's alone: taken out of the environment, so
    // no pane's program inherits it, and used for the window this launch brings forward.
    const QByteArray activationToken = takeActivationToken();

    // Another launch while one runs only brings the running one forward. It does so before
    // anything else, so it leaves no file, marker, trace or log line behind.
    if (notifyRunningInstance(activationToken))
        return 0;

    // One instance per data folder, whatever the runtime folder: the lock is taken before
    // anything reads or writes there. Its holder listens right after taking it, so a launch
    // that finds it held while nobody answers yet tries a little longer, then stops.
    zenquil::SingleInstanceServer instanceServer;
    const auto instanceLock = instanceServer.lock(zenquil::SingleInstanceServer::lockPath());
    if (instanceLock == zenquil::SingleInstanceServer::Lock::HeldElsewhere) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (notifyRunningInstance(activationToken))
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fputs("zenquil: another instance is running on this data folder and cannot be reached from here\n",
                   stderr);
        return 1;
    }
    const QString socketPath = zenquil::SingleInstanceServer::socketPath();
    if (instanceLock == zenquil::SingleInstanceServer::Lock::Unavailable)
        std::fputs("zenquil: no instance lock in the data folder; another launch will start a second instance\n",
                   stderr);
    else if (!instanceServer.listen(socketPath))
        std::fputs("zenquil: cannot listen for other launches; they will find this instance busy and stop\n", stderr);

    // One session writer serves every place that writes the session file.
    const auto sessionWriter = std::make_shared<zenquil::SessionPersistence>();
    // One settings writer follows the settings' changes once the launch has read the files.
    const auto settingsWriter = std::make_shared<zenquil::SettingsWriter>();
    SessionFlush sessionFlush(sessionWriter, settingsWriter);

    // Every pane's terminal output shares one budget of the GUI thread's time; it outlives the
    // panes.
    const auto terminalOutput = std::make_shared<zenquil::TerminalOutputScheduler>();

    // The one Agent Control service with its credential store and loopback endpoint: closing
    // panes and tabs revoke through it, which also closes their MCP sessions.
    const auto credentialStore = std::make_shared<zenquil::AgentControlTokenStore>();
    const auto agentControlHTTP = std::make_shared<zenquil::AgentControlHTTPApplication>(
        credentialStore, zenquil::AgentControlLimits::defaults(), nullptr, zenquil::TracingService::shared());
    const auto agentControl = std::make_shared<zenquil::AgentControlService>(
        credentialStore, zenquil::AgentControlLimits::defaults(), agentControlHTTP, zenquil::TracingService::shared());
    agentControl->setRouterFactory(&zenquil::AgentControlResourceRouter::make);
    AgentControlStop agentControlStop(agentControl);

    // Every `gh` run (the main-branch update check, pull-request tracking) goes through it.
    zenquil::GitHubCLIRunner::installForApplication();

    // Desktop banners through the session bus; without one (or without a notification
    // service) banners are skipped and everything else works.
    zenquil::DBusNotificationBackend::Options notificationOptions;
    notificationOptions.appName = QString::fromLatin1(zenquil::BuildInfo::kDisplayName);
    notificationOptions.desktopEntry = QString::fromLatin1(zenquil::BuildInfo::kBundleIdentifier);
    notificationOptions.icon = zenquil::ApplicationNotificationIcon::current();
    const auto notifications = std::make_shared<zenquil::DesktopNotificationCoordinator>(
        std::make_unique<zenquil::DBusNotificationBackend>(zenquil::DBusNotificationBackend::sessionBus(),
                                                           std::move(notificationOptions)));
    CoordinatorResponseState notificationResponses(*notifications);

    const auto monitors = zenquil::StatusLineMonitorFactory::forApplication();
    zenquil::WorkspaceServices::install({
        .notifications = notifications,
        // Closing panes and tabs revokes through the Agent Control service.
        .credentials = agentControl,
        .sessionSaver = sessionWriter,
        // Live panes and the restore check get their pull requests from the one poller.
        .pullRequests = std::make_shared<zenquil::PRTrackingCoordinator>(),
        // Read from "notification-settings.json".
        .notificationSettings = nullptr,
        // Every pane gets a real status-line monitor.
        .monitors = monitors,
        // Every pane launch gets its credential and the tool's way to the endpoint from it.
        .agentControl = std::make_shared<zenquil::AgentControlHarnessInjection>(
            agentControl, zenquil::AgentControlHarnessInjection::BridgeSearch::application(),
            zenquil::TracingService::shared(), zenquil::InvariantReporter::shared()),
        // Restarts, refreshes and shell panes launch through the pane launcher.
        .relaunch = std::make_shared<zenquil::LauncherRelaunchSupport>(),
        .settingsWriter = settingsWriter,
        .terminalOutput = terminalOutput,
    });

    zenquil::UnixSignalWatcher signalWatcher;
    // The pill opens the settings window, which exists only once the controller does.
    auto showSettingsSection = std::make_shared<std::function<void(const QString&)>>();
    zenquil::CoordinatorUpdateAvailability updateAvailability(zenquil::UpdateCheckCoordinator::shared());
    zenquil::ReleaseUpdatePresenter releaseUpdates;
    releaseUpdates.follow(zenquil::UpdateCheckCoordinator::shared());
    zenquil::MainWindowAssembly::Inputs assembly;
    assembly.showSettingsSection = [showSettingsSection](const QString& section) {
        if (*showSettingsSection)
            (*showSettingsSection)(section);
    };
    assembly.updateAvailability = &updateAvailability;
    assembly.startUpdateChecking = [] { zenquil::UpdateCheckCoordinator::shared().start(); };

    zenquil::AppController::Options options;
    options.developmentRun = developmentRun;
    options.mainWindowContent = zenquil::MainWindowAssembly::contentOptions(std::move(assembly));
    options.installMenuCommands = true;
    options.activationToken = activationToken;
    zenquil::StartupServices& startup = options.mainWindowContent.startup;
    startup.restoreSession = [](zenquil::AppState& appState, zenquil::AppSettings& appSettings) {
        zenquil::SessionPersistence::restore(appState, appSettings);
        // The panes that show at once start now; their views size them once built.
        zenquil::RestoredPaneStarter::startShownPanes(appState);
    };
    startup.settingsLoaded = [settingsWriter, monitors](zenquil::AppSettings& appSettings) {
        settingsWriter->follow(appSettings);
        monitors->followSettings(appSettings);
    };
    startup.configureAgentControl = [agentControl](zenquil::AppState& appState, zenquil::AppSettings& appSettings) {
        return agentControl->configure(appState, appSettings);
    };
    startup.startAgentControl = [agentControl] { return agentControl->start(); };
    const auto firstFramePainted = std::make_shared<bool>(false);
    options.onFirstFrame = [firstFramePainted] { *firstFramePainted = true; };
    startup.checkForResolvedPRsAfterRestore = [firstFramePainted](zenquil::AppState& appState) {
        return checkResolvedPRsAfterFirstFrame(firstFramePainted, QPointer<zenquil::AppState>(&appState));
    };
    startup.requestNotificationAuthorization = [notifications] { return notifications->requestAuthorizationIfNeeded(); };
    zenquil::ShellServices services;
    services.agentControl = &agentControlStop;
    services.sessionWrite = &sessionFlush;
    services.notificationResponses = &notificationResponses;
    services.terminalOutput = terminalOutput.get();
    zenquil::ApplicationWindowContent windowContent;
    // The Agent Control section hands scope changes to the running service.
    windowContent.setSettingsContentProvider(zenquil::SettingsWindowContent::provider(agentControl));
    services.windowContent = &windowContent;
    zenquil::AppController controller(services, std::move(options));
    notifications->setAppState(&controller.appState());
    notifications->setAppSettings(&controller.appSettings());
    notifications->setMainWindowRaiser(
        [&controller](const QByteArray& activationToken) { controller.bringMainWindowForward(activationToken); });
    *showSettingsSection = [&controller](const QString& section) { controller.showSettingsSection(section); };
    QObject::connect(&signalWatcher, &zenquil::UnixSignalWatcher::terminationRequested, &controller,
                     &zenquil::AppController::requestTermination);
    // Every sheet, dialog and auxiliary window opens over the main window, on screen.
    zenquil::WindowPlacement windowPlacement([&controller]() -> QWidget* { return controller.mainWindow(); });
    windowPlacement.install();

    QObject::connect(&instanceServer, &zenquil::SingleInstanceServer::showRequested, &controller,
                     &zenquil::AppController::handleReopen);

    // Only the lock holder may clear what killed writes left: a live instance's write in
    // progress is younger than the moment the lock was taken.
    if (const auto lockedAt = instanceServer.lockedAt()) {
        zenquil::PrivateFile::removeStaleTemporaryFiles(zenquil::PersistenceHelpers::appSupportDirectory(),
                                                        *lockedAt, 3);
        zenquil::PrivateFile::removeStaleTemporaryFiles(zenquil::PrivateRuntimeFolder::path(), *lockedAt, 2);
    }

    QTimer::singleShot(0, &controller, &zenquil::AppController::didFinishLaunching);
    const int status = app.exec();
    // Whatever way the loop ended, no helper we started outlives us.
    zenquil::HelperProcessGroups::endAll();
    // While the settings it writes from still exist.
    settingsWriter->flush();
    // The writer is a QObject: let it go while the application still exists.
    zenquil::WorkspaceServices::install({});
    // A fallback folder is this run's alone.
    zenquil::PrivateRuntimeFolder::removeFallback();
    return status;
}
