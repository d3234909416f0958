#include "Workspace/WorkspaceServices.h"

#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsWriter.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Workspace/PaneStatusMonitor.h"

#include <QProcessEnvironment>

#include <utility>

namespace zenquil {

namespace {

class NoNotifications final : public SystemNotificationCoordinator {
public:
    void postPaneAttentionIfNeeded(const QUuid&, const QString&, const QUuid&, const QString&, const QString&,
                                   PaneAttentionEvent::Source) override
    {
    }
    void postPRMergedBannerIfNeeded(const QUuid&, const QString&, const QUuid&, const QString&, qint64,
                                    const QString&) override
    {
    }
    void postPRClosedBannerIfNeeded(const QUuid&, const QString&, const QUuid&, const QString&, qint64,
                                    const QString&) override
    {
    }
    void removeDeliveredNotifications(const QUuid&) override {}
    void forgetOutstandingAttention(const QUuid&) override {}
    void forgetPane(const QUuid&) override {}
};

class NoCredentials final : public AgentControlCredentialRevoker {
public:
    void revoke(const QUuid&, const std::optional<QString>&, const std::optional<QUuid>&,
                const std::optional<QString>&) override
    {
    }
};

class NoSessionSaver final : public WorkspaceSessionSaver {
public:
    void save(const AppState&) override {}
};

// Reports no pull requests: a subscriber's handler is dropped without being called, and both
// lookups finish at once with an empty result, so a caller awaiting them carries on.
class NoPullRequests final : public PullRequestTracker {
public:
    void subscribe(const Subscription&, PRDataHandler) override {}
    void unsubscribe(const QUuid&) override {}
    QCoro::Task<std::optional<QString>> fetchBranch(QString) override { co_return std::nullopt; }
    QCoro::Task<QList<std::pair<QUuid, PullRequest>>> checkBranchesForResolvedPRs(QList<BranchInfo>,
                                                                                  std::shared_ptr<SpanHandle>) override
    {
        co_return QList<std::pair<QUuid, PullRequest>>{};
    }
};

class NotificationSettingsFile final : public NotificationSettingsSource {
public:
    std::optional<NotificationConfig> read() override { return SettingsPersistence::readNotificationConfig(); }
};

// Takes harness, folder and pane id from the parameters when it is built; starting and stopping it
// do nothing.
class StandInMonitor final : public PaneLaunchMonitor {
public:
    explicit StandInMonitor(const PaneMonitorParameters& parameters)
        : harness_(parameters.harness)
        , folder_(PrivateRuntimeFolder::path())
        , id_(Uuid::format(parameters.paneID))
    {
    }

    Harness harness() const override { return harness_; }
    void start() override {}
    void stop() override {}
    // The paths the real monitor would name, with nothing written.
    PaneLaunchFiles prepareLaunch() override
    {
        PaneLaunchFiles files;
        // A harness other than these two gets empty launch files: no command file and no
        // environment entry.
        if (harness_ == Harness::Claude) {
            files.commandFile = file("zenquil-settings-", ".json");
        } else if (harness_ == Harness::Codex) {
            files.commandFile = file("zenquil-codex-hook-", ".py");
            files.environment << QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH=")
                                     + file("zenquil-codex-session-", ".json");
        }
        return files;
    }

private:
    // Joins the parts as they stand and adds no separator. With "zenquil-settings-" and ".json", a
    // pane id X gives the folder path followed directly by "zenquil-settings-X.json", so the
    // folder path must bring its own trailing slash. The id keeps the names of two panes apart.
    QString file(const char* prefix, const char* suffix) const
    {
        return folder_ + QLatin1String(prefix) + id_ + QLatin1String(suffix);
    }

    Harness harness_;
    QString folder_;
    QString id_;
};

class StandInMonitorFactory final : public PaneMonitorFactory {
public:
    std::unique_ptr<PaneLaunchMonitor> makeMonitor(const PaneMonitorParameters& parameters) override
    {
        // With an empty folder path the monitor would name files relative to the working
        // directory. No monitor is made then, so callers must accept null.
        if (PrivateRuntimeFolder::path().isEmpty())
            return nullptr;
        return std::make_unique<StandInMonitor>(parameters);
    }
};

// Launches a tool without Agent Control: the command arguments go through unchanged, while the
// environment still passes through removingControlEnvironment.
class StandInInjection final : public AgentControlLaunchInjection {
public:
    Outcome prepare(const Request& request) override
    {
        return Outcome::prepared({request.commandArgs, removingControlEnvironment(request.environment), std::nullopt});
    }
    QStringList removingControlArguments(const QStringList& command, Harness) const override { return command; }
    void removeCursorPluginDirectory(const std::optional<QString>&) override {}
};

// Until the application installs its launcher no tool is started: a restart keeps the
// command as it is, a refresh gets a terminal without one.
class UnlaunchedRelaunchSupport final : public PaneRelaunchSupport {
public:
    bool restart(Tab&, Pane& pane, AppSettings*) override
    {
        // This copy of the pointer keeps the old controller alive until the end, also after the
        // pane has been given the new one. A pane without a controller has nothing to restart and
        // is left untouched.
        const std::shared_ptr<TerminalController> current = pane.terminalController();
        if (!current)
            return false;
        auto next = std::make_shared<TerminalController>();
        next->setPendingDirectory(current->pendingDirectory());
        next->setPendingShell(current->pendingShell());
        next->setPendingEnvironment(current->pendingEnvironment());
        next->setPendingCommandArgs(current->pendingCommandArgs());
        // The old session is ended after its launch values were copied and before the pane takes
        // the new controller. A controller that has no session yet needs no stopping.
        if (TerminalSession* session = current->session())
            session->terminate();
        pane.installTerminalController(next);
        return true;
    }
    // Unlike restart(), this leaves the pane as it is and hands the new controller to the caller
    // to install. Its environment is that of the application's own process, not the one the old
    // terminal had.
    std::shared_ptr<TerminalController> relaunchTool(Tab&, Pane&, const PaneToolRelaunch& relaunch) override
    {
        auto next = std::make_shared<TerminalController>();
        next->setPendingEnvironment(QProcessEnvironment::systemEnvironment().toStringList());
        // A kept place brings both its directory and its shell; otherwise the relaunch's working
        // directory is used and no shell is set.
        if (relaunch.keptPlace) {
            next->setPendingDirectory(relaunch.keptPlace->directory);
            next->setPendingShell(relaunch.keptPlace->shell);
        } else {
            next->setPendingDirectory(relaunch.workingDirectory);
        }
        return next;
    }
    // Clears the directory recorded in the pane and touches nothing on disk.
    void tearDownToolState(Pane& pane) override { pane.setCursorAgentControlPluginDirectory(std::nullopt); }
    void openShellInPane(Pane&) override {}
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>&, const PaneLaunchRequest&) override { return nullptr; }
};

template <class Service, class StandIn>
std::shared_ptr<Service> orStandIn(std::shared_ptr<Service> service)
{
    return service ? std::move(service) : std::make_shared<StandIn>();
}

// The terminal output scheduler is passed on as given, so it stays null unless one was installed.
WorkspaceServices::Set filled(WorkspaceServices::Set services)
{
    services.notifications = orStandIn<SystemNotificationCoordinator, NoNotifications>(std::move(services.notifications));
    services.credentials = orStandIn<AgentControlCredentialRevoker, NoCredentials>(std::move(services.credentials));
    services.sessionSaver = orStandIn<WorkspaceSessionSaver, NoSessionSaver>(std::move(services.sessionSaver));
    services.pullRequests = orStandIn<PullRequestTracker, NoPullRequests>(std::move(services.pullRequests));
    services.notificationSettings =
        orStandIn<NotificationSettingsSource, NotificationSettingsFile>(std::move(services.notificationSettings));
    services.monitors = orStandIn<PaneMonitorFactory, StandInMonitorFactory>(std::move(services.monitors));
    services.agentControl = orStandIn<AgentControlLaunchInjection, StandInInjection>(std::move(services.agentControl));
    services.relaunch = orStandIn<PaneRelaunchSupport, UnlaunchedRelaunchSupport>(std::move(services.relaunch));
    // The writer is its own default: without an installed one a plain SettingsWriter is made.
    services.settingsWriter = orStandIn<SettingsWriter, SettingsWriter>(std::move(services.settingsWriter));
    return services;
}

WorkspaceServices::Set& installedServices()
{
    static WorkspaceServices::Set services = filled({});
    return services;
}

} // namespace

WorkspaceServices::Set WorkspaceServices::current()
{
    return installedServices();
}

WorkspaceServices::Set WorkspaceServices::install(Set services)
{
    return std::exchange(installedServices(), filled(std::move(services)));
}

WorkspaceServices::ScopedOverride::ScopedOverride(Set overrides)
    : previous_(current())
{
    Set next = previous_;
    auto take = [](auto& target, auto& given) {
        if (given)
            target = std::move(given);
    };
    take(next.notifications, overrides.notifications);
    take(next.credentials, overrides.credentials);
    take(next.sessionSaver, overrides.sessionSaver);
    take(next.pullRequests, overrides.pullRequests);
    take(next.notificationSettings, overrides.notificationSettings);
    take(next.monitors, overrides.monitors);
    take(next.agentControl, overrides.agentControl);
    take(next.relaunch, overrides.relaunch);
    take(next.settingsWriter, overrides.settingsWriter);
    take(next.terminalOutput, overrides.terminalOutput);
    install(std::move(next));
}

// Restores the whole set saved at construction, also over anything installed in between. Nested
// overrides must end in reverse order: if A ended before the later B, the end of B would bring A's
// services back.
WorkspaceServices::ScopedOverride::~ScopedOverride()
{
    install(std::move(previous_));
}

// The accessors return shared ownership, so a service a caller holds outlives a later install; a
// fresh call is needed to see the replacement.
std::shared_ptr<SystemNotificationCoordinator> WorkspaceServices::notifications() { return installedServices().notifications; }
std::shared_ptr<AgentControlCredentialRevoker> WorkspaceServices::credentials() { return installedServices().credentials; }
std::shared_ptr<WorkspaceSessionSaver> WorkspaceServices::sessionSaver() { return installedServices().sessionSaver; }
std::shared_ptr<PullRequestTracker> WorkspaceServices::pullRequests() { return installedServices().pullRequests; }
std::shared_ptr<NotificationSettingsSource> WorkspaceServices::notificationSettings()
{
    return installedServices().notificationSettings;
}
std::shared_ptr<PaneMonitorFactory> WorkspaceServices::monitors() { return installedServices().monitors; }
std::shared_ptr<AgentControlLaunchInjection> WorkspaceServices::agentControl() { return installedServices().agentControl; }
std::shared_ptr<PaneRelaunchSupport> WorkspaceServices::relaunch() { return installedServices().relaunch; }
std::shared_ptr<SettingsWriter> WorkspaceServices::settingsWriter() { return installedServices().settingsWriter; }
std::shared_ptr<TerminalOutputScheduler> WorkspaceServices::terminalOutput() { return installedServices().terminalOutput; }

} // namespace zenquil
