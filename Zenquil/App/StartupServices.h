#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zenquil {

class AppSettings;
class AppState;

// The services the start-up sequence starts or asks, which other parts of the program provide.
// An unset slot is a service this build does not run: its step does nothing.
struct StartupServices {
    // The launch arguments; QCoreApplication::arguments() when absent.
    std::optional<QStringList> launchArguments;

    // Agent Control: builds the router over the workspace, then starts the server.
    std::function<QCoro::Task<void>(AppState&, AppSettings&)> configureAgentControl;
    std::function<QCoro::Task<void>()> startAgentControl;
    // Starts the update detectors, whatever the reminder setting says.
    std::function<void()> startUpdateChecking;
    // Checks that the installed desktop entry starts this executable; the shared verifier
    // (which reports a mismatch itself) when unset.
    std::function<void(const QString& bundleIdentifier)> checkBundleIdentity;
    // Called once the settings files were read: from then on the settings' changes are written.
    std::function<void(AppSettings&)> settingsLoaded;
    // Rebuilds the last session's tabs, panes and notifications.
    std::function<void(AppState&, AppSettings&)> restoreSession;
    // Raises the notifications of restored panes whose pull request was resolved meanwhile.
    std::function<QCoro::Task<void>(AppState&)> checkForResolvedPRsAfterRestore;
    // Asks for permission to show desktop notifications when none was decided yet.
    std::function<QCoro::Task<void>()> requestNotificationAuthorization;
};

} // namespace zenquil
