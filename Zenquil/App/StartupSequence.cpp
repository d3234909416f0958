/*
 * Runs the launch as one coroutine that carries the same workspace and settings through every
 * step. Steps that suspend go through awaitQuietly and most synchronous service calls through
 * callQuietly, so a service that throws does not stop the steps after it. The workspace or the
 * settings can be destroyed during an await, so run() tests both pointers after each one before
 * going on.
 */
#include "App/StartupSequence.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Process/BundleIdentityVerifier.h"
#include "Platform/Tracing/TraceCleanupService.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "Platform/Settings/PersistenceHelpers.h"

#include <QCoreApplication>

#include <exception>

namespace zenquil {

namespace {

// A service that fails must not end the launch: its step is simply over. The slots are taken
// by reference from the sequence's own copy of the services, which outlives every await.
QCoro::Task<void> awaitQuietly(std::function<QCoro::Task<void>()>& step)
{
    // The call itself is inside the try, so a service that throws before it first suspends is
    // caught like one that throws after resuming.
    try {
        co_await step();
    } catch (...) {
    }
}

QCoro::Task<void> awaitQuietly(std::function<QCoro::Task<void>(AppState&, AppSettings&)>& step, AppState& appState,
                               AppSettings& appSettings)
{
    try {
        co_await step(appState, appSettings);
    } catch (...) {
    }
}

QCoro::Task<void> awaitQuietly(std::function<QCoro::Task<void>(AppState&)>& step, AppState& appState)
{
    try {
        co_await step(appState);
    } catch (...) {
    }
}

void callQuietly(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
    }
}

// The settings files after the default branch, then tracing, the launch record and invariants.
void loadSettingsAndRecordLaunch(AppSettings& appSettings, const ApplicationLifecycleRecordResult& launch)
{
    SettingsPersistence::loadRemaining(appSettings);
    // Needs the settings loaded above, and comes before record() so that the launch event meets
    // tracing that is already configured.
    TracingService::shared().configure(appSettings);
    TracingService::shared().record(
        QStringLiteral("app.launched"),
        {{QStringLiteral("previous_exit"), previousApplicationExitRawValue(launch.previousExit)},
         {QStringLiteral("marker_result"), applicationLifecycleMarkerWriteResultRawValue(launch.writeResult)}});
    InvariantReporter::shared().configure(appSettings);
}

// Update checking, the bundle check, the trace clean-up and the session restore.
void startLocalServices(StartupServices& services, AppState& appState, AppSettings& appSettings,
                        StartupSequence::Outputs& outputs)
{
    if (services.startUpdateChecking)
        callQuietly(services.startUpdateChecking);

    const QString bundleIdentifier = QString::fromLatin1(BuildInfo::kBundleIdentifier);
    // An empty identifier skips the check altogether, the service's slot as well as the shared
    // verifier.
    if (!bundleIdentifier.isEmpty()) {
        if (services.checkBundleIdentity)
            callQuietly([&] { services.checkBundleIdentity(bundleIdentifier); });
        else
            BundleIdentityVerifier::verify(bundleIdentifier);
    }

    // The retention is 86400 seconds, which is 24 hours. Without an output to take it, the
    // clean-up service is destroyed when this function returns.
    auto cleanup = std::make_unique<TraceCleanupService>(PersistenceHelpers::resolvedTracingDirectory(),
                                                         StartupSequence::kTraceRetentionSeconds);
    if (outputs.keepTraceCleanupService)
        outputs.keepTraceCleanupService(std::move(cleanup));

    if (services.restoreSession)
        callQuietly([&] { services.restoreSession(appState, appSettings); });
}

} // namespace

void StartupSequence::applyPaneInjections(const QStringList& arguments, AppState& appState)
{
    const QLatin1String loadingPrefix(kInjectPaneLoadingPrefix);
    const QLatin1String errorPrefix(kInjectPaneErrorPrefix);
    for (const QString& argument : arguments) {
        const bool loading = argument.startsWith(loadingPrefix);
        const bool failed = !loading && argument.startsWith(errorPrefix);
        if (!loading && !failed)
            continue;
        // The pane's id is whatever follows the prefix: "--inject-pane-loading=" has 22
        // characters, so parsing starts at index 22. An argument whose id does not parse is
        // skipped.
        const std::optional<QUuid> id =
            Uuid::parse(QStringView(argument).mid(loading ? loadingPrefix.size() : errorPrefix.size()));
        if (!id)
            continue;
        // An id that matches no pane changes nothing. Arguments are applied in order, so for one
        // pane the last one is set last.
        for (const std::shared_ptr<Tab>& tab : appState.tabs()) {
            for (const std::shared_ptr<Pane>& pane : tab->panes()) {
                if (pane->id() == *id)
                    pane->setSetupState(loading ? PaneSetupState::loading()
                                                : PaneSetupState::failed(QString::fromLatin1(kInjectedSetupError)));
            }
        }
    }
}

// The parameters are taken by value so that they live in the coroutine's frame: the caller may go
// on at the first suspension, and references to its objects could then dangle. A QPointer turns
// null when its object is destroyed.
QCoro::Task<void> StartupSequence::run(QPointer<AppState> appState, QPointer<AppSettings> appSettings,
                                       ApplicationLifecycleRecordResult launchLifecycleResult,
                                       StartupServices services, Outputs outputs)
{
    // No locals live across an await inside a nested scope: every step is a call.
    if (!appState || !appSettings)
        co_return;
    const QStringList arguments = services.launchArguments.value_or(QCoreApplication::arguments());
    // contains() compares whole arguments, so --uitesting-skip-restore alone does not set
    // uiTesting; a run that needs both must pass both.
    const bool skipRestore = arguments.contains(QLatin1String(kSkipRestoreArgument));
    const bool uiTesting = arguments.contains(QLatin1String(kUITestingArgument));
    const bool showOnboardingInUITest = arguments.contains(QLatin1String(kShowOnboardingArgument));

    SettingsPersistence::loadDefaultBranch(*appSettings);
    if (!skipRestore)
        loadSettingsAndRecordLaunch(*appSettings, launchLifecycleResult);
    // What the files held is no change to write back.
    if (services.settingsLoaded)
        callQuietly([&] { services.settingsLoaded(*appSettings); });

    // Skipping the restore also leaves out Agent Control, the local services and the pull request
    // check. The notification permission below is still requested.
    if (!skipRestore) {
        if (services.configureAgentControl) {
            co_await awaitQuietly(services.configureAgentControl, *appState, *appSettings);
            if (!appState || !appSettings)
                co_return;
        }
        if (services.startAgentControl) {
            co_await awaitQuietly(services.startAgentControl);
            if (!appState || !appSettings)
                co_return;
        }
        startLocalServices(services, *appState, *appSettings, outputs);
        if (services.checkForResolvedPRsAfterRestore) {
            co_await awaitQuietly(services.checkForResolvedPRsAfterRestore, *appState);
            if (!appState || !appSettings)
                co_return;
        }
    }

    if (services.requestNotificationAuthorization) {
        co_await awaitQuietly(services.requestNotificationAuthorization);
        if (!appState || !appSettings)
            co_return;
    }

    // Comes after the restore step, since only panes that exist by now can be matched.
    if (uiTesting)
        applyPaneInjections(arguments, *appState);

    // A normal launch sets the wizard either way: true until onboarding is completed, false
    // afterwards. With --uitesting alone the output is not called; adding
    // --uitesting-show-onboarding brings the same decision back.
    if ((!uiTesting || showOnboardingInUITest) && outputs.setShowOnboarding)
        outputs.setShowOnboarding(!appSettings->hasCompletedOnboarding());
}

} // namespace zenquil
