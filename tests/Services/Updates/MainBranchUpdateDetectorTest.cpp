/*
 * Exercises a MainBranchUpdateDetector, which asks the GitHub CLI for the head commit of the main
 * branch and compares it with the commit the build came from. A fake runner either answers at
 * once, when its immediate result is set, or keeps the run pending until the test finishes it, so
 * that replacing, stopping and destroying a detector in mid-run can be tried out. Each test
 * follows a run through the detector's state, the states sent to the delegate and the
 * update.check.ran spans. Two tests leave the fakes behind: one runs a real script as gh, the
 * other reads the spans back from the trace file.
 */
#include "Platform/Build/BuildInfo.h"
#include "Platform/GitHub/GitHubCLIRunner.h"
#include "Platform/Process/ProcessTestSupport.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/PerPaneSpanExporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Updates/MainBranchUpdateDetector.h"
#include "Support/PrivateFile.h"
#include "Support/SerialQueue.h"
#include "UpdateTestDoubles.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::FakeGitHubCLIRunner;
using testing::ManualClock;
using testing::RecordingDetectorDelegate;
using Event = TracingService::RecordedEvent;

// Both are full hashes of 40 hexadecimal digits and already differ in the first digit, so even a
// shortened comparison could not confuse them.
const QString kBuilt = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString kNewer = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");

// Without a second argument the attribute is left out altogether, which is what failed runs are
// expected to record.
Event detectorSpan(const QString& result, std::optional<bool> updateAvailable = std::nullopt)
{
    SpanAttributes attributes{{QStringLiteral("result"), result}};
    if (updateAvailable)
        attributes.insert(QStringLiteral("update_available"), *updateAvailable ? QStringLiteral("true") : QStringLiteral("false"));
    return Event{QStringLiteral("update.check.ran"), attributes};
}

class MainBranchUpdateDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { tracing.setTestCaptureEnabled(true); }

    // The default gives a build with a known commit; nullopt leaves the commit entry out, while
    // the branch entry stays.
    std::unique_ptr<MainBranchUpdateDetector> makeDetector(std::optional<QString> builtCommit = kBuilt)
    {
        MainBranchUpdateDetector::Environment e;
        e.infoDictionary = [builtCommit] {
            QVariantMap info{{QString::fromLatin1(BuildInfo::kSourceBranchKey), QStringLiteral("main")}};
            if (builtCommit)
                info.insert(QString::fromLatin1(BuildInfo::kSourceCommitKey), *builtCommit);
            return info;
        };
        // The override and the runner are looked up when the detector asks, not when it is built,
        // so a test may replace either one after makeDetector has returned.
        e.runner = [this]() -> std::shared_ptr<GitHubCLIRunning> {
            if (runnerOverride)
                return runnerOverride();
            return runner;
        };
        e.isReminderEnabled = [this] { return reminderEnabled; };
        e.now = clock.function();
        e.tracing = &tracing;
        auto detector = std::make_unique<MainBranchUpdateDetector>(std::move(e));
        detector->setDelegate(&delegate);
        return detector;
    }

    QList<Event> spans() const { return tracing.recordedEventsForTesting(); }

    ManualClock clock;
    TracingService tracing;
    std::shared_ptr<FakeGitHubCLIRunner> runner = std::make_shared<FakeGitHubCLIRunner>();
    std::function<std::shared_ptr<GitHubCLIRunning>()> runnerOverride;
    bool reminderEnabled = true;
    RecordingDetectorDelegate delegate;
};

// The branch alone is not enough. Without a built commit there is nothing to compare with, so
// start() creates no timer and check() stays silent, with no busy state and no span.
TEST_F(MainBranchUpdateDetectorTest, WithoutProvenanceNothingEverRuns)
{
    auto detector = makeDetector(std::nullopt);
    detector->start();
    detector->check();

    EXPECT_EQ(detector->timer(), nullptr);
    EXPECT_EQ(detector->builtCommit(), std::nullopt);
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_TRUE(delegate.states.isEmpty());
    EXPECT_TRUE(spans().isEmpty());
}

TEST_F(MainBranchUpdateDetectorTest, StartSchedulesTheSixHourlyCheckWithoutCheckingAtOnce)
{
    auto detector = makeDetector();
    detector->start();

    QTimer* timer = detector->timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    // 6 hours x 3600 seconds x 1000 = 21,600,000 ms.
    EXPECT_EQ(timer->intervalAsDuration(), std::chrono::milliseconds(21'600'000));
    EXPECT_EQ(timer->timerType(), Qt::VeryCoarseTimer);
    EXPECT_TRUE(runner->calls.isEmpty());

    // A tick runs an ordinary check.
    runner->immediate = FakeGitHubCLIRunner::success(kBuilt.toLatin1() + "\n");
    timer->stop();
    // Very coarse timers work in whole seconds, so the type has to change along with the interval
    // for a tick to come after about a millisecond. The runner's immediate result is set
    // beforehand, so the tick's check finishes within the tick.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    timer->start();
    EXPECT_TRUE(zenquil::testing::waitForCondition([this] { return runner->calls.size() == 1; }, 5000));
    // value(0) gives a default event when nothing was recorded, so the comparison fails instead of
    // reading outside the list.
    EXPECT_EQ(spans().value(0), detectorSpan(QStringLiteral("ok"), false));
}

TEST_F(MainBranchUpdateDetectorTest, ACheckRunsGhOnceWithTheMainBranchQuery)
{
    auto detector = makeDetector();
    detector->start();
    detector->check();

    // No immediate result is set, so the run stays pending. That is why the state is still busy
    // below and only one state has been sent.
    ASSERT_EQ(runner->calls.size(), 1);
    EXPECT_EQ(runner->calls[0].arguments,
              (QStringList{"api", "repos/Talmoro/zenquil/commits/main", "--jq", ".sha"}));
    EXPECT_EQ(runner->calls[0].standardInput, std::nullopt);
    EXPECT_EQ(runner->calls[0].timeout, std::chrono::milliseconds(15'000));
    EXPECT_TRUE(detector->state().isChecking);
    ASSERT_EQ(delegate.states.size(), 1);
    EXPECT_TRUE(delegate.states[0].isChecking);
    EXPECT_EQ(delegate.senders[0], detector.get());
}

// Every case starts from an earlier finding, then runs one check with the case's result. This
// shows both what an answer replaces and what a failure leaves in place.
TEST_F(MainBranchUpdateDetectorTest, EachOutcomeSetsStateAndSpan)
{
    // Commits are compared exactly, digit case included. That explains the cases which look alike
    // but count as an update: the same hash in upper case, or its first 7 digits, is not equal to
    // the full lower-case answer.
    const GitHubCLIResult foundNewer = FakeGitHubCLIRunner::success(kNewer.toLatin1() + "\n");
    const struct Case {
        const char* name;
        // Compared as a whole, so a failed run that carried update_available would not pass.
        QString builtCommit;
        GitHubCLIResult result;
        Event span;
        // For an "ok" run: the new state. Other runs keep the earlier found update.
        std::optional<bool> updateAvailable;
        // Set for every "ok" run, even when the head is the built commit: the latest version is
        // simply the last valid answer, in the case in which it was printed. Empty means that the
        // earlier hash must still be there.
        std::optional<QString> latest;
    } cases[] = {
        {"head is the built commit", kBuilt, FakeGitHubCLIRunner::success(kBuilt.toLatin1() + "\n"),
         detectorSpan("ok", false), false, kBuilt},
        {"head moved on", kBuilt, foundNewer, detectorSpan("ok", true), true, kNewer},
        {"built commit in upper case", kNewer.toUpper(), foundNewer, detectorSpan("ok", true), true, kNewer},
        {"short built commit", kNewer.left(7), foundNewer, detectorSpan("ok", true), true, kNewer},
        {"upper-case output kept as is", kNewer.toUpper(), FakeGitHubCLIRunner::success(kNewer.toUpper().toLatin1()),
         detectorSpan("ok", false), false, kNewer.toUpper()},
        {"39 digits", kBuilt, FakeGitHubCLIRunner::success(kNewer.left(39).toLatin1()), detectorSpan("parse"), std::nullopt, std::nullopt},
        {"41 digits", kBuilt, FakeGitHubCLIRunner::success(kNewer.toLatin1() + "a"), detectorSpan("parse"), std::nullopt, std::nullopt},
        {"not hexadecimal", kBuilt, FakeGitHubCLIRunner::success(kNewer.left(39).toLatin1() + "g"), detectorSpan("parse"), std::nullopt, std::nullopt},
        {"undecodable output", kBuilt, FakeGitHubCLIRunner::success(kNewer.left(39).toLatin1() + "\xff"), detectorSpan("parse"), std::nullopt, std::nullopt},
        {"non-zero exit without a failure", kBuilt, GitHubCLIResult{kNewer.toLatin1(), 1, std::nullopt, {}, std::nullopt},
         detectorSpan("parse"), std::nullopt, std::nullopt},
        {"no exit status", kBuilt, GitHubCLIResult{kNewer.toLatin1(), std::nullopt, std::nullopt, {}, std::nullopt},
         detectorSpan("parse"), std::nullopt, std::nullopt},
        {"gh missing", kBuilt, FakeGitHubCLIRunner::failed(GitHubCLIFailure::MissingExecutable), detectorSpan("missing_executable"), std::nullopt, std::nullopt},
        {"not logged in", kBuilt, FakeGitHubCLIRunner::failed(GitHubCLIFailure::Authentication, 4), detectorSpan("authentication"), std::nullopt, std::nullopt},
        {"offline", kBuilt, FakeGitHubCLIRunner::failed(GitHubCLIFailure::Network, 1), detectorSpan("network"), std::nullopt, std::nullopt},
        {"too slow", kBuilt, FakeGitHubCLIRunner::failed(GitHubCLIFailure::Timeout), detectorSpan("timeout"), std::nullopt, std::nullopt},
        {"exit status 2", kBuilt, FakeGitHubCLIRunner::failed(GitHubCLIFailure::Cancelled, 2), detectorSpan("cancelled"), std::nullopt, std::nullopt},
        {"api error", kBuilt, FakeGitHubCLIRunner::failed(GitHubCLIFailure::Api, 1), detectorSpan("api"), std::nullopt, std::nullopt},
        // A failure wins even over output that looks like a hash.
        {"failure with output", kBuilt, GitHubCLIResult{kNewer.toLatin1(), 0, GitHubCLIFailure::Launch, {}, std::nullopt},
         detectorSpan("launch"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracing.setRecordedEventsForTesting({});
        delegate.states.clear();
        auto detector = makeDetector(c.builtCommit);
        detector->start();
        // An earlier check found an update; failures must leave it shown.
        const QString earlier = QStringLiteral("1111111111111111111111111111111111111111");
        // Differs from every built commit in the table, so this first check always finds an
        // update. Being immediate, it is finished when check() returns.
        runner->immediate = FakeGitHubCLIRunner::success(earlier.toLatin1());
        detector->check();
        tracing.setRecordedEventsForTesting({});
        delegate.states.clear();
        // Separates the two checks in time. Without it the check time below could come from the
        // first one.
        clock.advance(30);

        runner->immediate = c.result;
        detector->check();

        const UpdateDetectorState state = detector->state();
        EXPECT_FALSE(state.isChecking);
        // Failed runs stamp the time as well; only the finding is kept from before.
        EXPECT_EQ(state.lastCheckedAt, clock.current);
        // For a failed run there is no expected value, and the fallback is true because the
        // earlier check had found an update.
        EXPECT_EQ(state.updateAvailable, c.updateAvailable.value_or(true));
        EXPECT_EQ(state.latestVersion, c.latest ? *c.latest : earlier);
        EXPECT_EQ(spans(), QList<Event>{c.span});
        ASSERT_EQ(delegate.states.size(), 2);
        EXPECT_TRUE(delegate.states[0].isChecking);
        EXPECT_EQ(delegate.states[1], state);
    }
}

// The reason is a sentence for the user. Where gh printed an error, its first line is trimmed and
// appended: from "  error connecting to api.github.com" and a second line "retry later", only the
// first reaches the text. An answer that arrives but is not a commit gets a sentence of its own.
TEST_F(MainBranchUpdateDetectorTest, AFailedCheckSaysWhyAndTheNextAnswerClearsIt)
{
    const struct {
        GitHubCLIResult result;
        QString why;
    } cases[] = {
        {FakeGitHubCLIRunner::failed(GitHubCLIFailure::MissingExecutable), "The GitHub CLI (gh) is not installed."},
        {FakeGitHubCLIRunner::failed(GitHubCLIFailure::Authentication, 4),
         "The GitHub CLI (gh) is not logged in: run gh auth login."},
        {GitHubCLIResult{{}, 1, GitHubCLIFailure::Network, "  error connecting to api.github.com\nretry later\n", std::nullopt},
         "GitHub could not be reached: error connecting to api.github.com"},
        {FakeGitHubCLIRunner::failed(GitHubCLIFailure::Api, 1), "GitHub refused the request."},
        {FakeGitHubCLIRunner::failed(GitHubCLIFailure::Timeout), "GitHub did not answer in time."},
        {FakeGitHubCLIRunner::success("not a commit"), "GitHub's answer was not a commit."},
    };
    auto detector = makeDetector();
    detector->start();
    // One detector serves all cases, so each reason also has to replace the one before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        runner->immediate = c.result;
        detector->check();
        EXPECT_EQ(detector->state().lastCheckFailure, c.why);
        EXPECT_EQ(delegate.states.last(), detector->state());
    }
    runner->immediate = FakeGitHubCLIRunner::success(kNewer.toLatin1());
    detector->check();
    EXPECT_EQ(detector->state().lastCheckFailure, std::nullopt);
}

// A null runner ends the check within the call with the same result as an absent gh, so the busy
// flag cannot stay set.
TEST_F(MainBranchUpdateDetectorTest, WithoutARunnerTheCheckCountsAsMissingExecutable)
{
    runner = nullptr;
    auto detector = makeDetector();
    detector->start();
    detector->check();
    EXPECT_EQ(spans(), QList<Event>{detectorSpan("missing_executable")});
    EXPECT_FALSE(detector->state().isChecking);
}

// Runs the whole path with a real process. The script exits with 1 unless it gets exactly the
// detector's arguments and GH_PROMPT_DISABLED=1, so a printed hash proves both.
TEST_F(MainBranchUpdateDetectorTest, TheApplicationsRunnerRunsGhForTheCheck)
{
    testing::ScopedTestHome home;
    QDir().mkpath(home.path(QStringLiteral("bin")));
    // The `gh` the application's environment names answers only the detector's question.
    const QString gh = testing::writeScript(
        home.path(QStringLiteral("bin")), QStringLiteral("gh"),
        "[ \"$*\" = 'api repos/Talmoro/zenquil/commits/main --jq .sha' ] || exit 1\n"
        "[ \"$GH_PROMPT_DISABLED\" = 1 ] || exit 1\necho " + kNewer.toLatin1());
    const testing::ScopedEnvironmentVariable ghPath("GH_PATH", QFile::encodeName(gh));
    // The shared runner is global to the process and has to be put back for the tests that follow.
    const std::shared_ptr<GitHubCLIRunning> previous = GitHubCLIRunning::shared();
    GitHubCLIRunner::installForApplication();

    // With the fake gone, the answer can come only from the override set below.
    runner = nullptr;
    auto detector = makeDetector();
    // The standard environment's runner: the shared one, as in the application.
    runnerOverride = MainBranchUpdateDetector::Environment::standard().runner;
    detector->start();
    detector->check();
    // A real process ends in its own time, so the test waits for the busy flag for up to 10
    // seconds instead of draining once.
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return !detector->state().isChecking; }, 10000));
    EXPECT_EQ(spans(), QList<Event>{detectorSpan("ok", true)});
    EXPECT_EQ(detector->state().latestVersion, kNewer);
    // Reached even when an expectation above fails, because EXPECT macros do not leave the test.
    GitHubCLIRunning::installShared(previous);
}

// Only a file that says false as a JSON boolean turns checks off. An absent or broken file, an
// absent key and the number 0 all leave them on, so a damaged setting cannot silence the reminder
// by accident.
TEST_F(MainBranchUpdateDetectorTest, TheReminderSettingFileDecidesWhetherChecksRun)
{
    const struct Case {
        const char* name;
        std::optional<QByteArray> file;
        bool runs;
    } cases[] = {
        {"reminder off", QByteArray(R"({"enabled":false})"), false},
        {"reminder on", QByteArray(R"({"enabled":true})"), true},
        {"no file", std::nullopt, true},
        {"broken JSON", QByteArray("{\"enabled\":"), true},
        {"no enabled key", QByteArray("{}"), true},
        {"enabled of the wrong type", QByteArray(R"({"enabled":0})"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case. It comes before the settings path and the standard
        // environment are asked for, so both refer to this case's own file, and "no file" really
        // has none.
        testing::ScopedTestHome home;
        if (c.file) {
            ASSERT_TRUE(PrivateFile::write(
                SettingsPersistence::filePath(QString::fromLatin1(SettingsPersistence::updateCheckFile)), *c.file));
        }
        tracing.setRecordedEventsForTesting({});
        delegate.states.clear();
        runner->calls.clear();
        runner->immediate = FakeGitHubCLIRunner::success(kNewer.toLatin1());

        // Here isReminderEnabled stays as the standard environment supplies it, since that is the
        // part under test; the build entries, runner, clock and tracing are replaced.
        MainBranchUpdateDetector::Environment e = MainBranchUpdateDetector::Environment::standard();
        e.infoDictionary = [] {
            return QVariantMap{{QString::fromLatin1(BuildInfo::kSourceCommitKey), kBuilt},
                               {QString::fromLatin1(BuildInfo::kSourceBranchKey), QStringLiteral("main")}};
        };
        e.runner = [this]() -> std::shared_ptr<GitHubCLIRunning> {
            if (runnerOverride)
                return runnerOverride();
            return runner;
        };
        e.now = clock.function();
        e.tracing = &tracing;
        MainBranchUpdateDetector detector(std::move(e));
        detector.setDelegate(&delegate);
        detector.start();
        detector.check();

        EXPECT_EQ(runner->calls.size(), c.runs ? 1 : 0);
        // A check that runs sends a busy state and an outcome. One that is turned off sends
        // neither, so the delegate does not see a brief busy flag.
        EXPECT_EQ(delegate.states.size(), c.runs ? 2 : 0);
        EXPECT_EQ(spans().size(), c.runs ? 1 : 0);
        EXPECT_FALSE(detector.state().isChecking);
    }
}

// A second check() cancels the first run and takes over. The cancelled run may still add its span
// when it ends, but state and delegate belong to the newer run from then on.
TEST_F(MainBranchUpdateDetectorTest, AReplacedRunRecordsCancelledAndLeavesTheNewerRunAlone)
{
    auto detector = makeDetector();
    detector->start();
    detector->check();
    ASSERT_EQ(runner->pending.size(), 1);
    clock.advance(5);

    detector->check();
    testing::drainPostedEvents();

    ASSERT_EQ(runner->calls.size(), 2);
    EXPECT_TRUE(runner->calls[0].token.isCancelled());
    EXPECT_EQ(spans(), QList<Event>{detectorSpan("cancelled")});
    // The replaced run neither cleared the busy flag, stamped the time nor reported.
    EXPECT_TRUE(detector->state().isChecking);
    EXPECT_EQ(detector->state().lastCheckedAt, std::nullopt);
    // One busy state for each check() call; the cancelled run has added none.
    EXPECT_EQ(delegate.states.size(), 2);

    clock.advance(5);
    runner->pending[1]->finish(FakeGitHubCLIRunner::success(kNewer.toLatin1() + "\n"));
    testing::drainPostedEvents();

    // Spans appear in the order in which the runs ended.
    EXPECT_EQ(spans(), (QList<Event>{detectorSpan("cancelled"), detectorSpan("ok", true)}));
    const UpdateDetectorState state = detector->state();
    EXPECT_FALSE(state.isChecking);
    EXPECT_TRUE(state.updateAvailable);
    EXPECT_EQ(state.latestVersion, kNewer);
    EXPECT_EQ(state.lastCheckedAt, clock.current);
    EXPECT_EQ(delegate.states.size(), 3);
}

// stop() clears the finding without waiting for the pending run. When that run ends as cancelled,
// it still records its span, but it must not bring back a state or report one.
TEST_F(MainBranchUpdateDetectorTest, StopDuringARunClearsAtOnceAndTheLateRunChangesNothing)
{
    auto detector = makeDetector();
    detector->start();
    runner->immediate = FakeGitHubCLIRunner::success(kNewer.toLatin1());
    detector->check();
    const std::optional<Date> checkedAt = detector->state().lastCheckedAt;
    // Back to pending runs, so that the next check is still in progress when stop() is called.
    runner->immediate.reset();
    clock.advance(10);
    detector->check();
    tracing.setRecordedEventsForTesting({});
    delegate.states.clear();

    detector->stop();
    testing::drainPostedEvents();

    EXPECT_EQ(detector->timer(), nullptr);
    EXPECT_TRUE(runner->calls.last().token.isCancelled());
    // The time is that of the completed first check, not of the interrupted one 10 seconds later.
    const UpdateDetectorState cleared{false, std::nullopt, checkedAt, false, std::nullopt};
    EXPECT_EQ(detector->state(), cleared);
    EXPECT_EQ(delegate.states, QList<UpdateDetectorState>{cleared});
    EXPECT_EQ(spans(), QList<Event>{detectorSpan("cancelled")});
    // The built commit is a fact about the build and survives stop(), unlike the timer.
    EXPECT_EQ(detector->builtCommit(), kBuilt);
}

// Two overlapping checks must not share a start time. With the first check at T, the first span
// covers T to T+5 s and the second T+5 s to T+12 s, giving durations of 5000 and 7000 ms.
TEST_F(MainBranchUpdateDetectorTest, EachSpanRunsFromItsOwnCheckToItsEnd)
{
    testing::ScopedTestHome home;
    const QString traces = home.path(QStringLiteral("traces"));
    // Log output goes to a socket path inside the temporary home and to a sink that drops it; both
    // settings are global and are put back below.
    AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
    AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    tracing.configure(true, traces);

    auto detector = makeDetector();
    detector->start();
    const Date firstStart = clock.current;
    detector->check();
    clock.advance(5);
    const Date secondStart = clock.current;
    detector->check();
    // The replaced run ends now, 5 s after its own check began.
    testing::drainPostedEvents();
    clock.advance(7);
    runner->pending[1]->finish(FakeGitHubCLIRunner::success(kNewer.toLatin1()));
    testing::drainPostedEvents();

    // The order counts: tracing is turned off first, then the file queue is drained, and only then
    // is the file read. Reading earlier could find lines still waiting to be written.
    tracing.configure(false, traces);
    PerPaneSpanExporter::fileQueue().waitUntilDrained();
    AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
    AppLog::setJournalSocketPathForTesting({});

    QList<QJsonObject> lines;
    // Splitting leaves an empty last piece. It parses to an empty object, whose name does not
    // match, so it is skipped like the spans of other names.
    for (const QByteArray& line : testing::readFile(traces + QStringLiteral("/_global/global.jsonl")).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(QStringLiteral("name")).toString() == QStringLiteral("update.check.ran"))
            lines.append(object);
    }
    const auto epochMs = [](Date d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d.toTimePoint().time_since_epoch()).count();
    };
    const struct Expected {
        const char* result;
        Date start;
        qint64 durationMs;
    } expected[] = {{"cancelled", firstStart, 5000}, {"ok", secondStart, 7000}};
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].result);
        EXPECT_EQ(lines[i].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("result")).toString(),
                  QString::fromLatin1(expected[i].result));
        EXPECT_EQ(lines[i].value(QStringLiteral("startEpochMs")).toInteger(), epochMs(expected[i].start));
        EXPECT_EQ(lines[i].value(QStringLiteral("durationMs")).toInteger(), expected[i].durationMs);
        // Each check is a root span. The second one must not become a child of the run it
        // replaced.
        EXPECT_FALSE(lines[i].contains(QStringLiteral("parentSpanId")));
    }
}

// Destroying the detector cancels the run too, but unlike stop() it records no span and reports
// nothing. The single state left is the busy one from check().
TEST_F(MainBranchUpdateDetectorTest, AReleasedDetectorEndsItsRunQuietly)
{
    auto detector = makeDetector();
    detector->start();
    detector->check();
    ASSERT_EQ(runner->pending.size(), 1);

    detector.reset();
    testing::drainPostedEvents();

    EXPECT_TRUE(runner->calls[0].token.isCancelled());
    EXPECT_TRUE(spans().isEmpty());
    EXPECT_EQ(delegate.states.size(), 1);
}

// This detector can only point out a newer commit and has nothing to install, so the call must
// neither start a run nor touch the state.
TEST_F(MainBranchUpdateDetectorTest, PerformUpdateDoesNothing)
{
    auto detector = makeDetector();
    detector->start();
    detector->performUpdate();
    EXPECT_TRUE(delegate.states.isEmpty());
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_EQ(detector->state(), UpdateDetectorState{});
}

// Whitespace is removed at the ends only, and the rest must be exactly 40 hexadecimal digits. The
// cases with an inner space (20 + 1 + 19) and with quotes (1 + 38 + 1) are also 40 characters
// long, so a check of the length alone would let them through.
TEST_F(MainBranchUpdateDetectorTest, ParseCommitSHATrimsButKeepsCase)
{
    const struct Case {
        QString text;
        std::optional<QString> sha;
    } cases[] = {
        {QStringLiteral(" \t") + kNewer + QStringLiteral("\r\n"), kNewer},
        {kNewer.toUpper(), kNewer.toUpper()},
        {kNewer.left(20) + QStringLiteral(" ") + kNewer.left(19), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("\"") + kNewer.left(38) + QStringLiteral("\""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MainBranchUpdateDetector::parseCommitSHA(c.text), c.sha);
    }
}

} // namespace
} // namespace zenquil
