#pragma once

#include "Workspace/AgentControlCredentialRevoker.h"
#include "Workspace/AgentControlLaunchInjection.h"
#include "Workspace/NotificationSettingsSource.h"
#include "Workspace/PaneMonitorFactory.h"
#include "Workspace/PullRequestTracker.h"
#include "Workspace/SystemNotificationCoordinator.h"
#include "Workspace/WorkspaceSessionSaver.h"

#include <memory>

namespace zenquil {

class PaneRelaunchSupport;
class SettingsWriter;
class TerminalOutputScheduler;

// The process-wide services the workspace and its pane launches call: desktop notifications,
// Agent Control credential revocation and launch injection, the session file writer, the
// pull-request tracker, the maker of status-line monitors, the relaunch support and the settings
// writer. Until the
// application installs the real ones each slot holds a stand-in that does nothing (monitors
// that watch nothing, with the usual file names in the private runtime folder, never written;
// an injection that only strips earlier Agent Control variables; a settings writer that follows
// no settings until told to), so the workspace works
// before (and without) them. The notification settings are the exception: by default they
// are read from "notification-settings.json", and the terminal output scheduler stays null
// until installed: then each pane's terminal parses its output on its own. GUI thread only.
class WorkspaceServices {
public:
    // Every service at once; a null member stands for its stand-in.
    // Members start empty, so a test names only the ones it swaps in.
    struct Set {
        std::shared_ptr<SystemNotificationCoordinator> notifications{};
        std::shared_ptr<AgentControlCredentialRevoker> credentials{};
        std::shared_ptr<WorkspaceSessionSaver> sessionSaver{};
        std::shared_ptr<PullRequestTracker> pullRequests{};
        std::shared_ptr<NotificationSettingsSource> notificationSettings{};
        std::shared_ptr<PaneMonitorFactory> monitors{};
        std::shared_ptr<AgentControlLaunchInjection> agentControl{};
        std::shared_ptr<PaneRelaunchSupport> relaunch{};
        std::shared_ptr<SettingsWriter> settingsWriter{};
        // Shares the GUI thread's time for terminal output among every pane.
        std::shared_ptr<TerminalOutputScheduler> terminalOutput{};
    };

    // The services now, every member set.
    static Set current();
    // Replaces every service; returns the previous ones. A null member puts the stand-in back
    // (for the notification settings: the settings file).
    static Set install(Set services);

    // Swaps the given services in for its lifetime (members left null keep the current one)
    // and puts the previous ones back when it ends.
    class ScopedOverride {
    public:
        explicit ScopedOverride(Set overrides);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        Set previous_;
    };

    // Never null, except terminalOutput().
    static std::shared_ptr<SystemNotificationCoordinator> notifications();
    static std::shared_ptr<AgentControlCredentialRevoker> credentials();
    static std::shared_ptr<WorkspaceSessionSaver> sessionSaver();
    static std::shared_ptr<PullRequestTracker> pullRequests();
    static std::shared_ptr<NotificationSettingsSource> notificationSettings();
    static std::shared_ptr<PaneMonitorFactory> monitors();
    static std::shared_ptr<AgentControlLaunchInjection> agentControl();
    static std::shared_ptr<PaneRelaunchSupport> relaunch();
    static std::shared_ptr<SettingsWriter> settingsWriter();
    static std::shared_ptr<TerminalOutputScheduler> terminalOutput();
};

} // namespace zenquil
