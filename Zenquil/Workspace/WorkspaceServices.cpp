#include "Workspace/WorkspaceServices.h"

#include "Platform/Settings/SettingsPersistence.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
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
    void stop() override
    {
        onOpencodeStopped = nullptr;
        onOpencodePermissionReplied = nullptr;
    }
    CursorAttentionWatcher* cursorAttentionWatcher() override { return nullptr; }

    QString settingsFilePath() const override { return file("zenquil-settings-", ".json"); }
    QString codexHookScriptFilePath() const override { return file("zenquil-codex-hook-", ".py"); }
    QString codexHookRecordFilePath() const override { return file("zenquil-codex-session-", ".json"); }
    void writeCodexHookScript() override {}
    std::optional<QString> cursorHookDirectoryPath() const override { return std::nullopt; }

private:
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
        return std::make_unique<StandInMonitor>(parameters);
    }
};

class StandInInjection final : public AgentControlLaunchInjection {
public:
    Outcome prepare(const Request& request) override
    {
        return Outcome::prepared({request.commandArgs, removingControlEnvironment(request.environment), std::nullopt});
    }
    QStringList removingControlArguments(const QStringList& command, Harness) const override { return command; }
    void removeCursorPluginDirectory(const std::optional<QString>&) override {}
};

// Until the application installs its launcher nothing is launched: panes keep what they have.
class UnlaunchedRelaunchSupport final : public PaneRelaunchSupport {
public:
    bool prepareAgentControl(Tab&, Pane&, TerminalController&, AppSettings*) override { return true; }
    void configureOpenCodeController(Tab&, Pane&, TerminalController&, const QStringList&,
                                     const QMap<QString, QString>&, const std::optional<QString>&) override
    {
    }
    std::unique_ptr<PaneStatusMonitor> makeStatusLineMonitor(Tab&, Pane&, const QString&,
                                                             const QMap<QString, QString>&,
                                                             const QMap<QString, QString>&) override
    {
        return nullptr;
    }
    QStringList removingControlArguments(const QStringList& command, const Pane&) override { return command; }
    QStringList removingControlEnvironment(const QStringList& environment) override { return environment; }
    void removeCursorPlugin(const std::optional<QString>&) override {}
    QStringList hostEnvironment() override { return QProcessEnvironment::systemEnvironment().toStringList(); }
    std::optional<QString> shell(AppSettings*) override { return std::nullopt; }
    void applyToolLaunch(Tab&, Pane&, TerminalController&, const QString&, const QStringList&,
                         const QMap<QString, QString>&) override
    {
    }
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>&, const PaneLaunchRequest&) override { return nullptr; }
};

template <class Service, class StandIn>
std::shared_ptr<Service> orStandIn(std::shared_ptr<Service> service)
{
    return service ? std::move(service) : std::make_shared<StandIn>();
}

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
    return services;
}

WorkspaceServices::Set& state()
{
    static WorkspaceServices::Set services = filled({});
    return services;
}

// Replaces one member, filling null with its stand-in; returns the previous one.
template <class Service>
std::shared_ptr<Service> replace(std::shared_ptr<Service> WorkspaceServices::Set::*member,
                                 std::shared_ptr<Service> service)
{
    WorkspaceServices::Set wanted;
    wanted.*member = std::move(service);
    return std::exchange(state().*member, std::move(filled(std::move(wanted)).*member));
}

} // namespace

WorkspaceServices::Set WorkspaceServices::current()
{
    return state();
}

WorkspaceServices::Set WorkspaceServices::install(Set services)
{
    return std::exchange(state(), filled(std::move(services)));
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
    install(std::move(next));
}

WorkspaceServices::ScopedOverride::~ScopedOverride()
{
    install(std::move(previous_));
}

std::shared_ptr<SystemNotificationCoordinator> WorkspaceServices::notifications() { return state().notifications; }
std::shared_ptr<AgentControlCredentialRevoker> WorkspaceServices::credentials() { return state().credentials; }
std::shared_ptr<WorkspaceSessionSaver> WorkspaceServices::sessionSaver() { return state().sessionSaver; }
std::shared_ptr<PullRequestTracker> WorkspaceServices::pullRequests() { return state().pullRequests; }
std::shared_ptr<NotificationSettingsSource> WorkspaceServices::notificationSettings()
{
    return state().notificationSettings;
}
std::shared_ptr<PaneMonitorFactory> WorkspaceServices::monitors() { return state().monitors; }
std::shared_ptr<AgentControlLaunchInjection> WorkspaceServices::agentControl() { return state().agentControl; }
std::shared_ptr<PaneRelaunchSupport> WorkspaceServices::relaunch() { return state().relaunch; }

std::shared_ptr<SystemNotificationCoordinator> WorkspaceServices::installNotifications(
    std::shared_ptr<SystemNotificationCoordinator> service)
{
    return replace(&Set::notifications, std::move(service));
}

std::shared_ptr<AgentControlCredentialRevoker> WorkspaceServices::installCredentials(
    std::shared_ptr<AgentControlCredentialRevoker> service)
{
    return replace(&Set::credentials, std::move(service));
}

std::shared_ptr<WorkspaceSessionSaver> WorkspaceServices::installSessionSaver(std::shared_ptr<WorkspaceSessionSaver> service)
{
    return replace(&Set::sessionSaver, std::move(service));
}

std::shared_ptr<PullRequestTracker> WorkspaceServices::installPullRequests(std::shared_ptr<PullRequestTracker> service)
{
    return replace(&Set::pullRequests, std::move(service));
}

std::shared_ptr<NotificationSettingsSource> WorkspaceServices::installNotificationSettings(
    std::shared_ptr<NotificationSettingsSource> source)
{
    return replace(&Set::notificationSettings, std::move(source));
}

std::shared_ptr<PaneMonitorFactory> WorkspaceServices::installMonitors(std::shared_ptr<PaneMonitorFactory> factory)
{
    return replace(&Set::monitors, std::move(factory));
}

std::shared_ptr<AgentControlLaunchInjection> WorkspaceServices::installAgentControl(
    std::shared_ptr<AgentControlLaunchInjection> injection)
{
    return replace(&Set::agentControl, std::move(injection));
}

std::shared_ptr<PaneRelaunchSupport> WorkspaceServices::installRelaunch(std::shared_ptr<PaneRelaunchSupport> support)
{
    return replace(&Set::relaunch, std::move(support));
}

} // namespace zenquil
