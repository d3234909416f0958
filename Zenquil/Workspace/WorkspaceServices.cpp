#include "Workspace/WorkspaceServices.h"

#include "Platform/Settings/SettingsPersistence.h"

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

// One slot per service, falling back to its stand-in.
template <class Service, class Fallback>
struct Slot {
    std::shared_ptr<Service> current = std::make_shared<Fallback>();

    std::shared_ptr<Service> install(std::shared_ptr<Service> service)
    {
        if (!service)
            service = std::make_shared<Fallback>();
        return std::exchange(current, std::move(service));
    }
};

Slot<SystemNotificationCoordinator, NoNotifications>& notificationSlot()
{
    static Slot<SystemNotificationCoordinator, NoNotifications> slot;
    return slot;
}

Slot<AgentControlCredentialRevoker, NoCredentials>& credentialSlot()
{
    static Slot<AgentControlCredentialRevoker, NoCredentials> slot;
    return slot;
}

Slot<WorkspaceSessionSaver, NoSessionSaver>& sessionSaverSlot()
{
    static Slot<WorkspaceSessionSaver, NoSessionSaver> slot;
    return slot;
}

Slot<PullRequestTracker, NoPullRequests>& pullRequestSlot()
{
    static Slot<PullRequestTracker, NoPullRequests> slot;
    return slot;
}

Slot<NotificationSettingsSource, NotificationSettingsFile>& notificationSettingsSlot()
{
    static Slot<NotificationSettingsSource, NotificationSettingsFile> slot;
    return slot;
}

} // namespace

std::shared_ptr<SystemNotificationCoordinator> WorkspaceServices::notifications()
{
    return notificationSlot().current;
}

std::shared_ptr<AgentControlCredentialRevoker> WorkspaceServices::credentials()
{
    return credentialSlot().current;
}

std::shared_ptr<WorkspaceSessionSaver> WorkspaceServices::sessionSaver()
{
    return sessionSaverSlot().current;
}

std::shared_ptr<PullRequestTracker> WorkspaceServices::pullRequests()
{
    return pullRequestSlot().current;
}

std::shared_ptr<SystemNotificationCoordinator> WorkspaceServices::installNotifications(
    std::shared_ptr<SystemNotificationCoordinator> service)
{
    return notificationSlot().install(std::move(service));
}

std::shared_ptr<AgentControlCredentialRevoker> WorkspaceServices::installCredentials(
    std::shared_ptr<AgentControlCredentialRevoker> service)
{
    return credentialSlot().install(std::move(service));
}

std::shared_ptr<WorkspaceSessionSaver> WorkspaceServices::installSessionSaver(std::shared_ptr<WorkspaceSessionSaver> service)
{
    return sessionSaverSlot().install(std::move(service));
}

std::shared_ptr<PullRequestTracker> WorkspaceServices::installPullRequests(std::shared_ptr<PullRequestTracker> service)
{
    return pullRequestSlot().install(std::move(service));
}

std::shared_ptr<NotificationSettingsSource> WorkspaceServices::notificationSettings()
{
    return notificationSettingsSlot().current;
}

std::shared_ptr<NotificationSettingsSource> WorkspaceServices::installNotificationSettings(
    std::shared_ptr<NotificationSettingsSource> source)
{
    return notificationSettingsSlot().install(std::move(source));
}

} // namespace zenquil
