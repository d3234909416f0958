#pragma once

#include "Workspace/AgentControlCredentialRevoker.h"
#include "Workspace/NotificationSettingsSource.h"
#include "Workspace/PullRequestTracker.h"
#include "Workspace/SystemNotificationCoordinator.h"
#include "Workspace/WorkspaceSessionSaver.h"

#include <memory>

namespace zenquil {

// The process-wide services the workspace calls: desktop notifications, Agent Control
// credential revocation, the session file writer and the pull-request tracker. Until the
// application installs the real ones each slot holds a stand-in that does nothing, so the
// workspace works before (and without) them. The notification settings are the exception:
// by default they are read from "notification-settings.json". GUI thread only.
class WorkspaceServices {
public:
    // Never null.
    static std::shared_ptr<SystemNotificationCoordinator> notifications();
    static std::shared_ptr<AgentControlCredentialRevoker> credentials();
    static std::shared_ptr<WorkspaceSessionSaver> sessionSaver();
    static std::shared_ptr<PullRequestTracker> pullRequests();
    static std::shared_ptr<NotificationSettingsSource> notificationSettings();

    // Each install returns the previous service; null puts the do-nothing stand-in back.
    static std::shared_ptr<SystemNotificationCoordinator> installNotifications(
        std::shared_ptr<SystemNotificationCoordinator> service);
    static std::shared_ptr<AgentControlCredentialRevoker> installCredentials(
        std::shared_ptr<AgentControlCredentialRevoker> service);
    static std::shared_ptr<WorkspaceSessionSaver> installSessionSaver(std::shared_ptr<WorkspaceSessionSaver> service);
    static std::shared_ptr<PullRequestTracker> installPullRequests(std::shared_ptr<PullRequestTracker> service);
    // Null puts the settings file back.
    static std::shared_ptr<NotificationSettingsSource> installNotificationSettings(
        std::shared_ptr<NotificationSettingsSource> source);
};

} // namespace zenquil
