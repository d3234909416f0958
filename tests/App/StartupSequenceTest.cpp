/*
 * Runs the launch sequence with recorded services and checks which steps run, in what order, and
 * what they leave in the settings, the traces and the app state. RecordingStartup supplies
 * services that append a line to a shared log, and the fixture's run() hands them, with the output
 * callbacks, to StartupSequence::run and blocks until it ends. Settings files have to be written
 * before that call, since the launch reads them. A test that runs the sequence again first resets
 * the state it is about to check.
 */
#include "App/StartupSequence.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/StatusLineConfig.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/TraceCleanupService.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"
#include "Platform/Settings/PersistenceHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;

// Every service step as one line of a shared log, in call order.
struct RecordingStartup {
    // Held by shared pointer because each service closure keeps its own copy; the test reads the
    // same list after the run.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    // What restoreSession should do to the state. When left empty, the step is only logged.
    std::function<void(AppState&)> restore;

    StartupServices services(const QStringList& arguments)
    {
        StartupServices s;
        s.launchArguments = arguments;
        // A local copy lets the lambdas capture the list itself rather than this, so they do not
        // depend on where the struct lives.
        auto log = this->log;
        s.configureAgentControl = [log](AppState&, AppSettings&) -> QCoro::Task<void> {
            // Tracing is configured and the launch recorded before the server is touched.
            bool launched = false;
            // The order of tracing and agent control is folded into the log line: if the launch
            // was not yet recorded, the shorter text is logged and the comparison with the
            // expected steps fails.
            for (const auto& e : TracingService::shared().recordedEventsForTesting())
                launched = launched || e.name == u"app.launched";
            *log << (launched ? QStringLiteral("configureAgentControl after app.launched")
                              : QStringLiteral("configureAgentControl"));
            // Makes the lambda a coroutine. It never suspends, so its log line is written in step
            // order.
            co_return;
        };
        s.startAgentControl = [log]() -> QCoro::Task<void> {
            *log << QStringLiteral("startAgentControl");
            co_return;
        };
        s.startUpdateChecking = [log] { *log << QStringLiteral("startUpdateChecking"); };
        // The identity is part of the line, so a wrong one fails the same comparison as a wrong
        // order.
        s.checkBundleIdentity = [log](const QString& id) { *log << QStringLiteral("checkBundleIdentity ") + id; };
        // Copied when services() is called, so a test must set restore before it calls run().
        auto restore = this->restore;
        s.restoreSession = [log, restore](AppState& state, AppSettings&) {
            *log << QStringLiteral("restoreSession");
            if (restore)
                restore(state);
        };
        s.checkForResolvedPRsAfterRestore = [log](AppState&) -> QCoro::Task<void> {
            *log << QStringLiteral("checkForResolvedPRsAfterRestore");
            co_return;
        };
        s.requestNotificationAuthorization = [log]() -> QCoro::Task<void> {
            *log << QStringLiteral("requestNotificationAuthorization");
            co_return;
        };
        return s;
    }
};

class StartupSequenceTest : public ::testing::Test {
protected:
    // The record of rejected files is reached through a static call and is not part of the
    // fixture, so it is cleared before each test.
    void SetUp() override { SettingsPersistence::resetRejectedFilesForTesting(); }

    void writeSettingsFile(const char* name, const QByteArray& bytes)
    {
        // The path depends on the home in force at this moment, so the test home must already be
        // set up. The file is flushed and closed when the function returns, before the launch
        // reads it.
        QFile file(SettingsPersistence::filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray settingsFile(const char* name) const
    {
        return testing::readFile(SettingsPersistence::filePath(QString::fromLatin1(name)));
    }

    // Runs the whole sequence to its end.
    void run(const QStringList& arguments,
             ApplicationLifecycleRecordResult launch = {PreviousApplicationExit::Clean,
                                                        ApplicationLifecycleMarkerWriteResult::Written})
    {
        // Trace clean-up is an output and not a service, so its callback adds its own line to the
        // log to keep its place in the order. Ownership of the service passes to the fixture,
        // which lets tests inspect it after the run.
        StartupSequence::Outputs outputs;
        outputs.keepTraceCleanupService = [this](std::unique_ptr<TraceCleanupService> service) {
            *startup.log << QStringLiteral("traceCleanupService");
            traceCleanup = std::move(service);
        };
        outputs.setShowOnboarding = [this](bool show) { showOnboarding = show; };
        // Waiting inside the same expression keeps the temporary services and the local outputs
        // alive until the sequence has ended.
        QCoro::waitFor(StartupSequence::run(QPointer<AppState>(&appState), QPointer<AppSettings>(&settings), launch,
                                            startup.services(arguments), outputs));
    }

    QList<TracingService::RecordedEvent> events(const QString& name) const
    {
        QList<TracingService::RecordedEvent> found;
        for (const auto& e : doubles.events()) {
            if (e.name == name)
                found << e;
        }
        return found;
    }

    // The home and the workspace doubles come first, so AppState and AppSettings are created
    // inside them and destroyed before them.
    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    RecordingStartup startup;
    std::unique_ptr<TraceCleanupService> traceCleanup;
    // Empty means that the callback was never called, which is a different result from being
    // called with false.
    std::optional<bool> showOnboarding;
};

const QString kBundleLine = QStringLiteral("checkBundleIdentity com.talmoro.zenquil");

TEST_F(StartupSequenceTest, EachLaunchModeRunsItsStepsInOrder)
{
    // The complete launch. The first line also proves that app.launched was recorded before agent
    // control was configured.
    const QStringList full{QStringLiteral("configureAgentControl after app.launched"),
                           QStringLiteral("startAgentControl"),
                           QStringLiteral("startUpdateChecking"),
                           kBundleLine,
                           QStringLiteral("traceCleanupService"),
                           QStringLiteral("restoreSession"),
                           QStringLiteral("checkForResolvedPRsAfterRestore"),
                           QStringLiteral("requestNotificationAuthorization")};
    // With the restore skipped, only the notification request is left of all the logged steps.
    const QStringList skipped{QStringLiteral("requestNotificationAuthorization")};
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList steps;
        bool launchRecorded;
        std::optional<bool> showOnboarding;
    };
    // Two separate choices are crossed here. The skip flag cuts the steps short with or without
    // --uitesting, while --uitesting leaves the onboarding callback uncalled unless
    // --uitesting-show-onboarding is given too.
    const std::vector<Case> cases{
        {"ordinary run", {QStringLiteral("zenquil")}, full, true, true},
        {"ui test", {QStringLiteral("zenquil"), QStringLiteral("--uitesting")}, full, true, std::nullopt},
        {"ui test showing onboarding",
         {QStringLiteral("zenquil"), QStringLiteral("--uitesting"), QStringLiteral("--uitesting-show-onboarding")},
         full,
         true,
         true},
        {"ui test skipping restore",
         {QStringLiteral("zenquil"), QStringLiteral("--uitesting"), QStringLiteral("--uitesting-skip-restore")},
         skipped,
         false,
         std::nullopt},
        {"skip restore alone", {QStringLiteral("zenquil"), QStringLiteral("--uitesting-skip-restore")}, skipped, false,
         true},
        // Whole arguments only: a longer one is not the flag.
        {"flag prefixes do not count",
         {QStringLiteral("zenquil"), QStringLiteral("--uitesting-skip-restore=1"), QStringLiteral("--uitestingx")},
         full,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a run leaves behind is cleared, so a step or callback missing from this row
        // cannot be covered by the row before.
        startup.log->clear();
        doubles.clearEvents();
        traceCleanup.reset();
        showOnboarding.reset();
        run(c.arguments);
        EXPECT_EQ(*startup.log, c.steps);
        EXPECT_EQ(events(QStringLiteral("app.launched")).size(), c.launchRecorded ? 1 : 0);
        // The clean-up service is handed over in the same rows in which the launch is recorded.
        EXPECT_EQ(traceCleanup != nullptr, c.launchRecorded);
        // Compares the optionals themselves, so a row with nullopt fails if the callback was
        // called at all, even with false.
        EXPECT_EQ(showOnboarding, c.showOnboarding);
    }
}

TEST_F(StartupSequenceTest, TheTraceCleanUpKeepsADayOfTracesInTheSettingsFolder)
{
    run({QStringLiteral("zenquil")});
    ASSERT_TRUE(traceCleanup);
    EXPECT_EQ(traceCleanup->tracesDirectory(), PersistenceHelpers::resolvedTracingDirectory());
    // 24 x 60 x 60 seconds.
    EXPECT_EQ(traceCleanup->retentionInterval(), 86400.0);
}

TEST_F(StartupSequenceTest, TheLaunchSpanCarriesTheMarkerResult)
{
    struct Case {
        ApplicationLifecycleRecordResult launch;
        const char* previousExit;
        const char* markerResult;
    };
    // Each row pairs another exit with another marker result, so all six texts are covered in
    // three runs and a mix-up of the two attributes would show.
    const std::vector<Case> cases{
        {{PreviousApplicationExit::Unclean, ApplicationLifecycleMarkerWriteResult::Written}, "unclean", "written"},
        {{PreviousApplicationExit::Clean, ApplicationLifecycleMarkerWriteResult::OwnershipMismatch}, "clean",
         "ownership_mismatch"},
        {{PreviousApplicationExit::Unknown, ApplicationLifecycleMarkerWriteResult::WriteFailed}, "unknown",
         "write_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previousExit);
        // Without this the spans of earlier rows would still be counted, and the second row would
        // find two.
        doubles.clearEvents();
        run({QStringLiteral("zenquil")}, c.launch);
        const auto spans = events(QStringLiteral("app.launched"));
        ASSERT_EQ(spans.size(), 1);
        // The whole set is compared, so an extra attribute fails as well as a wrong one.
        EXPECT_EQ(spans[0].attributes,
                  (SpanAttributes{{QStringLiteral("previous_exit"), QString::fromLatin1(c.previousExit)},
                                  {QStringLiteral("marker_result"), QString::fromLatin1(c.markerResult)}}));
    }
}

TEST_F(StartupSequenceTest, AFirstLaunchKeepsEveryDefaultAndShowsTheWizard)
{
    run({QStringLiteral("zenquil")});
    // Compared with a newly made AppSettings instead of fixed values, so the checks keep up when a
    // default changes.
    const AppSettings defaults;
    EXPECT_EQ(settings.defaultBranch(), defaults.defaultBranch());
    EXPECT_EQ(settings.activeTools(), defaults.activeTools());
    EXPECT_EQ(settings.prPollingIntervalSeconds(), defaults.prPollingIntervalSeconds());
    EXPECT_EQ(settings.debugModeEnabled(), false);
    EXPECT_EQ(settings.cliOptions(Harness::Claude), CLIOptionConfig::all());
    EXPECT_EQ(settings.cliOptions(Harness::Codex), CLIOptionConfig::codexAll());
    EXPECT_EQ(settings.envVarOptions(Harness::Claude), EnvVarConfig::all());
    // No restore function was set, so the logged restore step adds no tabs.
    EXPECT_TRUE(appState.tabs().isEmpty());
    // Fails for false and also when the callback never ran.
    EXPECT_EQ(showOnboarding, true);
}

TEST_F(StartupSequenceTest, SettingsFilesAreAppliedAsTheLaunchReadsThem)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray contents;
        QStringList arguments;
        std::function<void(const AppSettings&)> check;
    };
    // The ordinary launch reads all the settings files used here, whereas skipRestore still reads
    // the default branch but leaves PR tracking at its default.
    const QStringList ordinary{QStringLiteral("zenquil")};
    const QStringList skipRestore{QStringLiteral("zenquil"), QStringLiteral("--uitesting-skip-restore")};
    // Each row writes one file, runs one launch and checks the result. The contents are JSON text:
    // R"("develop")" is the quoted string "develop", an older form of the branch file that is
    // accepted beside the object form.
    const std::vector<Case> cases{
        {"an older bare branch name turns the default branch on", SettingsPersistence::defaultBranchFile,
         R"("develop")", ordinary,
         [](const AppSettings& s) {
             EXPECT_EQ(s.defaultBranch(), QStringLiteral("develop"));
             EXPECT_TRUE(s.isDefaultBranchEnabled());
         }},
        {"an empty bare branch name changes nothing", SettingsPersistence::defaultBranchFile, R"("")", ordinary,
         [](const AppSettings& s) {
             // An empty name must neither replace "main" nor turn the switch on.
             EXPECT_EQ(s.defaultBranch(), QStringLiteral("main"));
             EXPECT_FALSE(s.isDefaultBranchEnabled());
         }},
        {"the default branch is read even when the rest is skipped", SettingsPersistence::defaultBranchFile,
         R"({"isEnabled":true,"branchName":"trunk"})", skipRestore,
         [](const AppSettings& s) { EXPECT_EQ(s.defaultBranch(), QStringLiteral("trunk")); }},
        {"skipping leaves the other files unread", SettingsPersistence::prTrackingFile, "false", skipRestore,
         [](const AppSettings& s) { EXPECT_TRUE(s.githubPRTrackingEnabled()); }},
        {"polling floors apply in memory", SettingsPersistence::prPollingFile,
         R"({"intervalSeconds":3,"timeoutSeconds":1,"backgroundRefreshEnabled":true,"backgroundIntervalSeconds":10})",
         ordinary,
         [](const AppSettings& s) {
             // The file asks for 3, 1 and 10. Each is below its floor and is raised, to 15, 5 and
             // 15.
             EXPECT_EQ(s.prPollingIntervalSeconds(), 15);
             EXPECT_EQ(s.prRequestTimeoutSeconds(), 5);
             EXPECT_EQ(s.prBackgroundPollingIntervalSeconds(), 15);
         }},
        {"only known agent tools stay active", SettingsPersistence::activeToolsFile,
         R"(["shell","codex","emacs"])", ordinary,
         [](const AppSettings& s) { EXPECT_EQ(s.activeTools(), QSet<QString>{QStringLiteral("codex")}); }},
        {"another debug schema is ignored", SettingsPersistence::debugFile, R"({"schemaVersion":2,"enabled":true})",
         ordinary, [](const AppSettings& s) { EXPECT_FALSE(s.debugModeEnabled()); }},
        {"the update reminder can be off", SettingsPersistence::updateCheckFile, R"({"enabled":false})", ordinary,
         [](const AppSettings& s) { EXPECT_FALSE(s.updateReminderEnabled()); }},
        {"an undecodable file keeps the default", SettingsPersistence::worktreeCleanupFile, R"("sometimes")",
         ordinary, [](const AppSettings& s) { EXPECT_EQ(s.worktreeCleanupBehavior(), WorktreeCleanupBehavior::Ask); }},
        {"debug schema 1 turns Debug Mode on", SettingsPersistence::debugFile, R"({"schemaVersion":1,"enabled":true})",
         ordinary, [](const AppSettings& s) { EXPECT_TRUE(s.debugModeEnabled()); }},
        {"a bare Boolean turns the session name off", SettingsPersistence::sessionNameFile, "false", ordinary,
         [](const AppSettings& s) { EXPECT_FALSE(s.autoSetSessionName()); }},
        {"an empty preferred shell is taken as it is", SettingsPersistence::shellFile, R"({"preferredShell":""})",
         ordinary, [](const AppSettings& s) { EXPECT_EQ(s.preferredShell(), QString()); }},
        {"the restart choice is read", SettingsPersistence::restartFile, R"({"continueOnRestart":false})", ordinary,
         [](const AppSettings& s) { EXPECT_FALSE(s.continueOnRestart()); }},
        {"the clean-up setting is read", SettingsPersistence::worktreeCleanupFile, R"("delete")", ordinary,
         [](const AppSettings& s) {
             // The same file holding "sometimes" falls back to Ask in an earlier row, so this one
             // proves that a known value does get through.
             EXPECT_EQ(s.worktreeCleanupBehavior(), WorktreeCleanupBehavior::Delete);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A home for each row, so the file written for one is not read in the next.
        testing::ScopedTestHome caseHome;
        SettingsPersistence::resetRejectedFilesForTesting();
        AppSettings fresh;
        // Starting values that make a change visible. With the switch off, the "develop" row shows
        // that the launch turned it on; with "/bin/bash" set, the empty shell row shows that an
        // empty value really replaces it.
        fresh.setIsDefaultBranchEnabled(false);
        fresh.setPreferredShell(QStringLiteral("/bin/bash"));
        writeSettingsFile(c.file, c.contents);
        // Left without callbacks, so the sequence must also run when nobody takes its outputs. The
        // fixture's run() does not fit here because it uses the shared settings and not the fresh
        // ones.
        StartupSequence::Outputs outputs;
        QCoro::waitFor(StartupSequence::run(QPointer<AppState>(&appState), QPointer<AppSettings>(&fresh),
                                            {PreviousApplicationExit::Clean,
                                             ApplicationLifecycleMarkerWriteResult::Written},
                                            startup.services(c.arguments), outputs));
        c.check(fresh);
    }
}

TEST_F(StartupSequenceTest, PollingFloorsLeaveTheFileAsItWas)
{
    const QByteArray stored =
        R"({"intervalSeconds":3,"timeoutSeconds":1,"backgroundRefreshEnabled":false,"backgroundIntervalSeconds":10})";
    writeSettingsFile(SettingsPersistence::prPollingFile, stored);
    run({QStringLiteral("zenquil")});
    // Compared byte for byte: the interval of 3 counts as 15 in memory, but the raised value must
    // not be written back.
    EXPECT_EQ(settingsFile(SettingsPersistence::prPollingFile), stored);
}

TEST_F(StartupSequenceTest, AnOlderStatusLineLayoutIsRewrittenAtLaunch)
{
    writeSettingsFile(SettingsPersistence::statusLineFile, R"({"items":[{"id":"model","label":"M","isVisible":true}]})");
    run({QStringLiteral("zenquil")});
    // The mark stands for a config read from the older layout. It has to be cleared in memory as
    // well as in the file.
    EXPECT_FALSE(settings.statusLineConfig().needsPersistenceMigration);
    // The file now holds the current layout, which reads without the mark.
    const auto stored = StatusLineConfig::fromJson(settingsFile(SettingsPersistence::statusLineFile));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->needsPersistenceMigration);
    // Guards the rewrite itself: the converted layout on disk must be the same one the running app
    // uses.
    EXPECT_EQ(*stored, settings.statusLineConfig());
}

TEST_F(StartupSequenceTest, SkippingTheRestoreShowsTheWizardDespiteACompletedOnboarding)
{
    // The same file serves both runs, so the different answers come from the arguments alone.
    writeSettingsFile(SettingsPersistence::onboardingFile, R"({"completed":true})");
    run({QStringLiteral("zenquil"), QStringLiteral("--uitesting-skip-restore")});
    EXPECT_EQ(showOnboarding, true);

    startup.log->clear();
    // Without this reset the value of the first run could be mistaken for an answer of the second.
    showOnboarding.reset();
    run({QStringLiteral("zenquil")});
    // The ordinary launch reads the file and reports false; an empty optional would not pass here.
    EXPECT_EQ(showOnboarding, false);
}

TEST_F(StartupSequenceTest, UITestInjectionsReachOnlyTheNamedRestoredPane)
{
    const std::shared_ptr<Tab> tab = makeTab(QStringLiteral("T"));
    const std::shared_ptr<Pane> target = addPane(tab, QStringLiteral("target"));
    const std::shared_ptr<Pane> other = addPane(tab, QStringLiteral("other"));
    // Adds the same tab on each run, so target and other stay the very panes the checks look at.
    // Set before run(), because services() copies it.
    startup.restore = [tab](AppState& state) { state.appendTab(tab); };
    const QString id = Uuid::format(target->id());

    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<QString> targetState; // "loading" or the error text; none: ready
    };
    const QString ui = QStringLiteral("--uitesting");
    // An injection needs --uitesting and a plain UUID of a restored pane. Letter case does not
    // matter, but braces spoil it. When two arguments name the same pane the later one counts, so
    // loading followed by error ends as the error.
    const std::vector<Case> cases{
        {"error", {ui, QStringLiteral("--inject-pane-error=") + id}, QStringLiteral("Test setup error")},
        {"loading", {ui, QStringLiteral("--inject-pane-loading=") + id}, QStringLiteral("loading")},
        {"lower-case id", {ui, QStringLiteral("--inject-pane-loading=") + id.toLower()}, QStringLiteral("loading")},
        {"later argument wins", {ui, QStringLiteral("--inject-pane-loading=") + id, QStringLiteral("--inject-pane-error=") + id},
         QStringLiteral("Test setup error")},
        {"not a uuid", {ui, QStringLiteral("--inject-pane-error=not-a-uuid")}, std::nullopt},
        {"braced id", {ui, QStringLiteral("--inject-pane-error={") + id + QStringLiteral("}")}, std::nullopt},
        {"an unknown pane", {ui, QStringLiteral("--inject-pane-error=") + Uuid::format(Uuid::create())}, std::nullopt},
        {"without ui testing", {QStringLiteral("--inject-pane-error=") + id}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The restore appends the tab again on every run; without clearing, the second row would
        // find two tabs.
        appState.setTabs({});
        // An error or loading state left by an earlier row would otherwise pass for the injection
        // of this one.
        target->setSetupState(std::nullopt);
        other->setSetupState(std::nullopt);
        run(c.arguments);
        ASSERT_EQ(appState.tabs().size(), 1);
        // Checked in every row: the pane that was not named must never be touched.
        EXPECT_FALSE(other->setupState().has_value());
        if (!c.targetState) {
            EXPECT_FALSE(target->setupState().has_value());
        } else if (*c.targetState == u"loading") {
            ASSERT_TRUE(target->setupState());
            EXPECT_TRUE(target->setupState()->isLoading());
        } else {
            ASSERT_TRUE(target->setupState());
            EXPECT_TRUE(target->setupState()->isFailed());
            EXPECT_EQ(target->setupState()->error(), *c.targetState);
        }
    }
}

TEST_F(StartupSequenceTest, AFailingServiceDoesNotEndTheLaunch)
{
    // Changed after they are built, so the steps that are not replaced still write to the log.
    StartupServices services = startup.services({QStringLiteral("zenquil")});
    services.startAgentControl = []() -> QCoro::Task<void> {
        throw std::runtime_error("address in use");
        // Never reached, but it makes the lambda a coroutine. The exception is therefore kept in
        // the task and comes out when the task is awaited, not when the lambda is called.
        co_return;
    };
    // A plain function, so this one throws straight out of the call. Together the two cover both
    // ways in which a step can fail.
    services.restoreSession = [](AppState&, AppSettings&) { throw std::runtime_error("unreadable"); };
    StartupSequence::Outputs outputs;
    outputs.setShowOnboarding = [this](bool show) { showOnboarding = show; };
    QCoro::waitFor(StartupSequence::run(QPointer<AppState>(&appState), QPointer<AppSettings>(&settings),
                                        {PreviousApplicationExit::Clean, ApplicationLifecycleMarkerWriteResult::Written},
                                        services, outputs));
    // Update checking follows the failing server start, and the notification request follows the
    // failing restore, so each line proves that the launch went on past one of the failures.
    EXPECT_TRUE(startup.log->contains(QStringLiteral("startUpdateChecking")));
    EXPECT_TRUE(startup.log->contains(QStringLiteral("requestNotificationAuthorization")));
    EXPECT_EQ(showOnboarding, true);
}

} // namespace
} // namespace zenquil
