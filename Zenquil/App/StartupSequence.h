#pragma once

#include "App/StartupServices.h"
#include "Platform/Lifecycle/ApplicationLifecycleMarker.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace zenquil {

class AppSettings;
class AppState;
class TraceCleanupService;

// Turns the all-default settings and the empty workspace of a new process into the user's
// workspace: settings files, tracing and invariants, the launch record, Agent Control, update
// checking, the bundle check, trace clean-up, the last session, its pull requests, the
// notification permission, test-run injections and the setup wizard, in that order.
// GUI thread only; it suspends only while awaiting the services.
class StartupSequence {
public:
    static constexpr char kSkipRestoreArgument[] = "--uitesting-skip-restore";
    static constexpr char kUITestingArgument[] = "--uitesting";
    static constexpr char kShowOnboardingArgument[] = "--uitesting-show-onboarding";
    static constexpr char kInjectPaneLoadingPrefix[] = "--inject-pane-loading=";
    static constexpr char kInjectPaneErrorPrefix[] = "--inject-pane-error=";
    static constexpr char kInjectedSetupError[] = "Test setup error";
    static constexpr double kTraceRetentionSeconds = 86400;

    // Where the sequence leaves what the main window view keeps.
    struct Outputs {
        // Replaces the view's trace clean-up service (releasing any earlier one).
        std::function<void(std::unique_ptr<TraceCleanupService>)> keepTraceCleanupService;
        // Presents or hides the setup wizard.
        std::function<void(bool)> setShowOnboarding;
    };

    // Runs the whole sequence. Never throws; it ends early only when the workspace or the
    // settings are destroyed while it waits.
    static QCoro::Task<void> run(QPointer<AppState> appState, QPointer<AppSettings> appSettings,
                                 ApplicationLifecycleRecordResult launchLifecycleResult, StartupServices services,
                                 Outputs outputs);

    // The UI-test injections of the launch arguments applied to the workspace's panes.
    static void applyPaneInjections(const QStringList& arguments, AppState& appState);
};

} // namespace zenquil
