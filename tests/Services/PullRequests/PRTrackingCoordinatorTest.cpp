/*
 * Drives the coordinator through poll cycles with the timer, gh, branch reads and repository
 * lookups replaced by fakes, and checks what panes are told, what is traced and when the next
 * cycle is due. A typical test subscribes a pane, gives the fake runner an answer and fires the
 * pending timer; settle() then lets the coroutines run, and the callbacks leave their results in
 * the fixture. A pane has to be subscribed and settled before a tick can ask about it, because its
 * repository is looked up at subscription. The last test brings in real git and a real pane
 * monitor.
 */
#include "Services/PullRequests/PRTrackingCoordinator.h"

#include "Platform/Git/GitTestSupport.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Services/PullRequests/ApplicationActiveStateObserver.h"
#include "Services/PullRequests/PullRequestTestSupport.h"
#include "Support/Async.h"
#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Services/Updates/UpdateTestDoubles.h"
#include "Support/JsonReader.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using Coordinator = PRTrackingCoordinator;
using testing::FakeCycleTimers;
using testing::FakeGitHubCLIRunner;
using testing::settle;

const QUuid kPaneA = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
const QUuid kPaneB = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid kPaneC = QUuid::fromString(QStringLiteral("{99999999-8888-7777-6666-000000000000}"));
const QUuid kTab = QUuid::fromString(QStringLiteral("{abcdefab-cdef-abcd-efab-cdefabcdefab}"));

// One node of a reply.
QByteArray node(qint64 number, const char* state)
{
    // The title is made from the number, "PR 77" for 77, which the test of the merged notification
    // relies on. Optional fields are left out.
    return "{\"number\":" + QByteArray::number(number) + ",\"title\":\"PR " + QByteArray::number(number) +
           "\",\"state\":\"" + state + "\",\"url\":\"https://github.com/acme/widgets/pull/" +
           QByteArray::number(number) + "\"}";
}

// gh's output with --include: headers, an empty line, the body with one entry per pane.
QByteArray reply(const QList<std::pair<QUuid, QByteArray>>& nodes, std::optional<qint64> remaining = 4000)
{
    // The aliases come from the coordinator's own function, so these replies fit its queries
    // whatever form an alias has.
    QByteArray body = "{\"data\":{";
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (i)
            body += ',';
        body += '"' + Coordinator::alias(nodes[i].first).toLatin1() + "\":";
        // An empty node turns into null, the way GraphQL shows a repository that could not be
        // resolved beside the data of the others. A pane not listed gets no entry at all.
        body += nodes[i].second.isEmpty() ? QByteArray("null")
                                          : "{\"pullRequests\":{\"nodes\":[" + nodes[i].second + "]}}";
    }
    body += "}}";
    QByteArray header = "HTTP/2.0 200 OK\r\nContent-Type: application/json\r\n";
    // Passing nullopt leaves the header out, so that the reply has no influence on the interval.
    if (remaining)
        header += "X-Ratelimit-Remaining: " + QByteArray::number(*remaining) + "\r\n";
    // The last header line has already ended in CR LF, so this second one makes the empty line
    // before the body.
    return header + "\r\n" + body;
}

// Holds the fakes, and the records they fill. The coordinators are locals of the test bodies and
// so are destroyed before the fixture, which their options and callbacks point into; a coordinator
// must not outlive it.
class PRTrackingCoordinatorTest : public testing::GitTestBase {
protected:
    void SetUp() override
    {
        GitTestBase::SetUp();
        // A missing gh is reported once per process. Without this reset, a test that ran earlier
        // in the same process could use up the report that a later one waits for.
        Coordinator::resetMissingExecutableReportForTesting();
        invariants.setTestCaptureEnabled(true);
    }

    // The two lookups read the maps when they are called, so a test can change a folder's branch
    // or repository between cycles. A folder that is not in a map gives nullopt, meaning no branch
    // or no repository.
    Coordinator::Options options()
    {
        Coordinator::Options o;
        o.runner = runner;
        o.tracing = &tracing;
        o.invariants = &invariants;
        o.makeTimer = timers.factory();
        // Most tests call pause() and resume() themselves; a real change of the application's
        // state must not interfere.
        o.followApplicationState = false;
        o.fetchBranch = [this](QString folder) {
            ++branchReads;
            return testing::ready(branches.value(folder));
        };
        o.fetchRepoIdentity = [this](QString folder) { return testing::ready(identities.value(folder)); };
        return o;
    }
    std::unique_ptr<Coordinator> make() { return std::make_unique<Coordinator>(options()); }

    // Subscribes a pane whose folder is on github.com's acme/widgets at `branch`.
    void subscribe(Coordinator& c, const QUuid& pane, const QString& folder,
                   std::optional<QString> branch = QStringLiteral("feature"),
                   std::optional<RepoIdentity> identity = RepoIdentity{"github.com", "acme", "widgets"})
    {
        // The answers have to be in place before the subscription, because that is what starts the
        // repository lookup.
        branches[folder] = std::move(branch);
        identities[folder] = std::move(identity);
        PullRequestTracker::Subscription s;
        s.paneID = pane;
        s.workingDirectory = folder;
        s.paneName = QStringLiteral("Pane ") + folder;
        s.tabID = kTab;
        s.tabName = QStringLiteral("Tab");
        // Each call adds an entry, also when there is no pull request. An empty list therefore
        // means the pane was told nothing, while a list holding nullopt means it was told that
        // none was found.
        c.subscribe(s, [this, pane](const std::optional<PullRequest>& pr) { received[pane] << pr; });
        // Lets the repository lookup finish, so that the next cycle can include the pane.
        settle();
    }

    void writeSetting(const char* file, const QByteArray& json)
    {
        // A failed ASSERT leaves this helper but not the test that called it, which goes on with
        // the failure recorded.
        ASSERT_TRUE(PrivateFile::write(SettingsPersistence::appSupportDir() + "/" + file, json));
    }
    // Writes all four keys each time, since a file lacking one is ignored as a whole.
    void writePolling(int interval, int timeout, bool background, int backgroundInterval)
    {
        writeSetting(SettingsPersistence::prPollingFile,
                     "{\"intervalSeconds\":" + QByteArray::number(interval) + ",\"timeoutSeconds\":" +
                         QByteArray::number(timeout) + ",\"backgroundRefreshEnabled\":" +
                         (background ? "true" : "false") + ",\"backgroundIntervalSeconds\":" +
                         QByteArray::number(backgroundInterval) + "}");
    }

    // Fires the pending timer and lets the cycle run.
    void tick()
    {
        // Also fails when no timer is pending, so a cycle that did not arm the next one is noticed
        // here.
        ASSERT_TRUE(timers.fire());
        settle();
    }

    QList<TracingService::RecordedEvent> events(const QString& name)
    {
        QList<TracingService::RecordedEvent> out;
        for (const auto& e : tracing.recordedEventsForTesting())
            if (e.name == name)
                out << e;
        return out;
    }
    // Sorted: the order of the panes carries no meaning.
    QStringList outcomes()
    {
        // An entry reads "Pane a=found" or, when the event carries a failure, "Pane
        // a=failure:timeout".
        QStringList out;
        for (const auto& e : events(QStringLiteral("pr.result.delivered")))
            out << e.attributes.value(QStringLiteral("pane.name")) + "=" + e.attributes.value(QStringLiteral("outcome")) +
                       (e.attributes.contains(QStringLiteral("failure"))
                            ? ":" + e.attributes.value(QStringLiteral("failure"))
                            : QString());
        out.sort();
        return out;
    }
    QStringList cycleResults()
    {
        // Comes from the written spans, which clearRecorded() leaves alone. Results therefore pile
        // up over a test, and the loops over several cases look at the last one.
        QStringList out;
        for (const auto& span : writtenSpans())
            if (span.name == QStringLiteral("pr.poll.cycle"))
                out << span.attributes.value(QStringLiteral("result")).toString();
        return out;
    }
    QString sentDocument(qsizetype call)
    {
        // Expects that the call took place and was given input; with fewer calls the access itself
        // fails.
        const std::optional<QJsonObject> request = JsonReader::parseObject(*runner->calls.at(call).standardInput);
        return request ? request->value(QStringLiteral("query")).toString() : QString();
    }
    // Empties the events and the callbacks' record, but not the runner's calls or the count of
    // branch reads.
    void clearRecorded()
    {
        tracing.setRecordedEventsForTesting({});
        received.clear();
    }

    // With immediate set, a run is answered at once. With it reset, the run waits in pending until
    // the test finishes it, which leaves room to act in the middle of a cycle. The coordinator
    // shares this object, so answers can be changed while it is running.
    std::shared_ptr<FakeGitHubCLIRunner> runner = std::make_shared<FakeGitHubCLIRunner>();
    FakeCycleTimers timers;
    InvariantReporter invariants{tracing};
    QMap<QString, std::optional<QString>> branches;
    QMap<QString, std::optional<RepoIdentity>> identities;
    int branchReads = 0;
    QMap<QUuid, QList<std::optional<PullRequest>>> received;
};

TEST_F(PRTrackingCoordinatorTest, ACycleAsksOnceForEveryGitHubPaneAndHandsEachItsAnswer)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    // The first subscription's cycle comes before any repository is known.
    EXPECT_TRUE(runner->calls.isEmpty());
    // The cycle had nothing to ask, yet it armed the next timer, at the 30 seconds that apply
    // without a settings file.
    EXPECT_EQ(timers.pendingSeconds(), 30.0);
    subscribe(*c, kPaneB, "b", QStringLiteral("topic"), RepoIdentity{"gitlab.example", "acme", "widgets"});
    subscribe(*c, kPaneC, "c", std::nullopt); // detached HEAD
    // Later subscriptions join the timer that the first one set going and do not add their own.
    EXPECT_EQ(timers.pendingCount(), 1);

    // The reply holds an entry for A alone. Its 1500 remaining points lie between the limits of
    // 500 and 2000, so the interval is still 30 at the end.
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(12, "MERGED")}}, 1500));
    tick();

    ASSERT_EQ(runner->calls.size(), 1);
    // The request goes in through standard input, and --include makes gh print the response
    // headers, from which the remaining points are read.
    EXPECT_EQ(runner->calls[0].arguments, (QStringList{"api", "graphql", "--include", "--input", "-"}));
    EXPECT_EQ(runner->calls[0].timeout, 15s);
    EXPECT_EQ(sentDocument(0), Coordinator::buildStaticBatchQuery({{kPaneA, "acme", "widgets", "feature", {}, {}, {}}}));
    // The other host's pane is never read or asked about.
    EXPECT_EQ(branchReads, 2);

    ASSERT_EQ(received[kPaneA].size(), 1);
    EXPECT_EQ(received[kPaneA][0]->number, 12);
    EXPECT_EQ(received[kPaneA][0]->state, QStringLiteral("merged"));
    // B on the other host and C without a branch were not part of the query, but both are told
    // that there is nothing, so that no pane is left waiting.
    EXPECT_EQ(received[kPaneB], (QList<std::optional<PullRequest>>{std::nullopt}));
    EXPECT_EQ(received[kPaneC], (QList<std::optional<PullRequest>>{std::nullopt}));
    EXPECT_EQ(c->subscribers().value(kPaneA).lastData, received[kPaneA][0]);
    EXPECT_EQ(outcomes(), (QStringList{"Pane a=found", "Pane b=not_found", "Pane c=not_found"}));

    const auto query = events(QStringLiteral("pr.graphql.query"));
    ASSERT_EQ(query.size(), 1);
    EXPECT_EQ(query[0].attributes, (SpanAttributes{{"pane_count", "1"}, {"result", "ok"}, {"exit_code", "0"}}));
    const auto parsed = events(QStringLiteral("pr.response.parsed"));
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed[0].attributes, (SpanAttributes{{"pr_count", "1"}, {"rate_limit_remaining", "1500"}}));
    EXPECT_EQ(cycleResults(), QStringList{"ok"});
    const auto spans = writtenSpans();
    const auto cycle = std::find_if(spans.begin(), spans.end(),
                                    [](const auto& s) { return s.name == QStringLiteral("pr.poll.cycle"); });
    ASSERT_NE(cycle, spans.end());
    // The cycle counts the panes on GitHub, A and the branchless C. The query event above says 1
    // because a single block was sent.
    EXPECT_EQ(cycle->attributes.value(QStringLiteral("pane_count")).toString(), QStringLiteral("2"));
    EXPECT_EQ(timers.pendingSeconds(), 30.0);
}

TEST_F(PRTrackingCoordinatorTest, AFailedRunKeepsWhatEveryPaneShows)
{
    struct Case {
        const char* name;
        GitHubCLIResult result;
        QString spanResult;
    } cases[] = {
        {"timeout", FakeGitHubCLIRunner::failed(GitHubCLIFailure::Timeout), "timeout"},
        {"not logged in", FakeGitHubCLIRunner::failed(GitHubCLIFailure::Authentication, 4), "authentication"},
        {"api error without data", GitHubCLIResult{"HTTP/2.0 502\r\n\r\n<html>", 1, GitHubCLIFailure::Api, {}, {}}, "api"},
        {"input not written",
         GitHubCLIResult{{}, 0, GitHubCLIFailure::StdinWrite, {},
                         ChildProcessInputWriteFailure{ChildProcessInputWriteFailure::Stage::Write, 32}},
         "stdin_write"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = make();
        subscribe(*c, kPaneA, "a");
        // Gives the pane pull request 3 first, so that there is something the failed run could
        // wrongly wipe out.
        runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(3, "OPEN")}}));
        tick();
        ASSERT_EQ(received[kPaneA].size(), 1);
        // Drops the records of the good run; what is found below comes from the failed one.
        clearRecorded();

        runner->immediate = k.result;
        tick();
        // The callback must not run at all: a nullopt would tell the pane that its pull request is
        // gone.
        EXPECT_TRUE(received.isEmpty());
        EXPECT_EQ(c->subscribers().value(kPaneA).lastData->number, 3);
        // The failure is still recorded for the pane, with the same word that the query event and
        // the cycle's span carry.
        EXPECT_EQ(outcomes(), QStringList{"Pane a=failure:" + k.spanResult});
        EXPECT_TRUE(events(QStringLiteral("pr.response.parsed")).isEmpty());
        const auto query = events(QStringLiteral("pr.graphql.query"));
        ASSERT_EQ(query.size(), 1);
        EXPECT_EQ(query[0].attributes.value(QStringLiteral("result")), k.spanResult);
        // Only the last case has input that could not be written; its stage and error number are
        // passed on as text.
        if (k.result.inputFailure) {
            EXPECT_EQ(query[0].attributes.value(QStringLiteral("input_failure_stage")), QStringLiteral("write"));
            EXPECT_EQ(query[0].attributes.value(QStringLiteral("input_error_code")), QStringLiteral("32"));
        }
        EXPECT_EQ(cycleResults().last(), k.spanResult);
        EXPECT_FALSE(c->hasActiveBatchTask());
        // A failure by itself does not stretch the interval; that is left to the rate limit
        // header.
        EXPECT_EQ(c->effectiveInterval(), 30.0);
    }
}

TEST_F(PRTrackingCoordinatorTest, RepliesThatDoNotParseDeliverNothing)
{
    // A single byte that is not UTF-8 makes the whole output count as empty. In the third case the
    // header is still used although the body has no data: 10 remaining points double the interval
    // from 30 to 60.
    struct Case {
        const char* name;
        QByteArray output;
        QString spanResult;
        double intervalAfter;
    } cases[] = {
        {"empty", "", "empty_response", 30},
        {"not UTF-8", "HTTP/2.0 200\r\n\r\n{\"data\":{}}\xff", "empty_response", 30},
        {"no data object", "HTTP/2.0 200\r\nX-RateLimit-Remaining: 10\r\n\r\n{\"errors\":[]}", "parse_failed", 60},
        {"not JSON", "HTTP/2.0 200\r\n\r\n<html>", "parse_failed", 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = make();
        subscribe(*c, kPaneA, "a");
        runner->immediate = FakeGitHubCLIRunner::success(k.output);
        tick();
        EXPECT_TRUE(received.isEmpty());
        // Here gh itself succeeded, and unlike after a failed run no outcome is recorded for the
        // pane.
        EXPECT_TRUE(outcomes().isEmpty());
        EXPECT_EQ(cycleResults().last(), k.spanResult);
        EXPECT_EQ(c->effectiveInterval(), k.intervalAfter);
        clearRecorded();
    }
}

TEST_F(PRTrackingCoordinatorTest, APartialReplyWithExitStatusOneStillReachesEveryPane)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    subscribe(*c, kPaneB, "b", QStringLiteral("gone"), RepoIdentity{"GitHub.com", "acme", "deleted"});
    QByteArray output = reply({{kPaneA, node(5, "CLOSED")}, {kPaneB, {}}});
    // Takes off the closing brace so that the list of errors can go into the same object, next to
    // the data.
    output.chop(1);
    output += ",\"errors\":[{\"type\":\"NOT_FOUND\"}]}";
    // For a GraphQL reply with errors gh ends with status 1 even when data came along, so the
    // failure kind alone must not decide whether the body is read.
    runner->immediate = GitHubCLIResult{output, 1, GitHubCLIFailure::Api, {}, {}};
    tick();

    ASSERT_EQ(received[kPaneA].size(), 1);
    EXPECT_EQ(received[kPaneA][0]->state, QStringLiteral("closed"));
    EXPECT_EQ(received[kPaneB], (QList<std::optional<PullRequest>>{std::nullopt}));
    EXPECT_EQ(outcomes(), (QStringList{"Pane a=found", "Pane b=not_found"}));
    // The data decides what the panes are told, while the failure stays visible in the query event
    // and in the cycle's result.
    EXPECT_EQ(events(QStringLiteral("pr.graphql.query")).first().attributes.value(QStringLiteral("result")),
              QStringLiteral("api"));
    EXPECT_EQ(cycleResults(), QStringList{"api"});
}

TEST_F(PRTrackingCoordinatorTest, AMissingGhIsReportedOncePerProcessAndNotWhileTrackingIsOff)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");

    // Switched off while the run is under way.
    runner->immediate.reset();
    tick();
    ASSERT_EQ(runner->pending.size(), 1);
    writeSetting(SettingsPersistence::prTrackingFile, "false");
    runner->pending.last()->finish(FakeGitHubCLIRunner::failed(GitHubCLIFailure::MissingExecutable));
    settle();
    // The switch is looked at again when the run ends, so nothing is reported for a feature that
    // is now off. The pane's outcome is recorded all the same.
    EXPECT_TRUE(invariants.violationsForTesting().isEmpty());
    EXPECT_EQ(outcomes(), QStringList{"Pane a=failure:missing_executable"});

    writeSetting(SettingsPersistence::prTrackingFile, "true");
    runner->immediate = FakeGitHubCLIRunner::failed(GitHubCLIFailure::MissingExecutable);
    // Two more runs fail in the same way, and the single violation below stands for both.
    tick();
    tick();
    const auto violations = invariants.violationsForTesting();
    ASSERT_EQ(violations.size(), 1);
    EXPECT_EQ(violations[0].invariantID, QStringLiteral("github.cli.available"));
    // One result from the run that was switched off midway and two from the ticks after it.
    EXPECT_EQ(cycleResults(), (QStringList{"missing_executable", "missing_executable", "missing_executable"}));

    // One report for the whole process, not per coordinator.
    c.reset();
    // A new coordinator starts with the mark already set, because it belongs to the process and
    // not to the object. The runner still answers that gh is missing.
    auto other = make();
    subscribe(*other, kPaneB, "b");
    tick();
    EXPECT_EQ(invariants.violationsForTesting().size(), 1);
}

TEST_F(PRTrackingCoordinatorTest, TheTrackingSwitchStopsCyclesButNotTheTimer)
{
    writeSetting(SettingsPersistence::prTrackingFile, "false");
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(1, "OPEN")}}));
    // The second tick needs a pending timer, so it shows that the first one armed another although
    // the switch is off.
    tick();
    tick();
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_EQ(branchReads, 0);
    // The token goes up with each cycle that starts. Zero after a subscription and two ticks means
    // that the switch is checked before a cycle begins.
    EXPECT_EQ(c->cycleToken(), 0u);
    EXPECT_EQ(timers.pendingSeconds(), 30.0);

    writeSetting(SettingsPersistence::prTrackingFile, "true");
    // The setting is read at the tick, so turning it back on needs neither a new subscription nor
    // a restart of the timer.
    tick();
    EXPECT_EQ(runner->calls.size(), 1);
    EXPECT_EQ(received[kPaneA].size(), 1);
}

TEST_F(PRTrackingCoordinatorTest, TheRateLimitStretchesAndRelaxesTheInterval)
{
    auto c = make();
    // Five low replies double the interval up to its ceiling; a sixth keeps it there.
    for (double expected : {60.0, 120.0, 240.0, 480.0, 600.0, 600.0}) {
        // Fewer than 500 points double the interval: 30 becomes 60, then 120, 240 and 480. The
        // next step would be 960 and is cut to 600.
        c->adjustInterval(499);
        EXPECT_EQ(c->effectiveInterval(), expected);
    }
    // Both limits belong to the middle band, in which the interval stays as it is.
    for (qint64 unchanged : {500, 2000}) {
        c->adjustInterval(unchanged);
        EXPECT_EQ(c->effectiveInterval(), 600.0);
    }
    // More than 2000 points divide the interval by 1.5: 600 gives 400, then 266.67 and so on.
    // After 35.12 the result would be 23.41, which is raised to the base of 30.
    for (double expected : {400.0, 266.67, 177.78, 118.52, 79.01, 52.67, 35.12, 30.0, 30.0}) {
        c->adjustInterval(2001);
        EXPECT_NEAR(c->effectiveInterval(), expected, 0.005);
    }
    // A negative number is treated like any other below 500 and doubles 30 to 60.
    c->adjustInterval(-1);
    EXPECT_EQ(c->effectiveInterval(), 60.0);
}

TEST_F(PRTrackingCoordinatorTest, TheNextTimerWaitsForTheBackOffButNeverLessThanTheBase)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(1, "OPEN")}}, 100));
    // Each timer is armed as its cycle starts, so a reply governs the arming after it.
    tick();
    EXPECT_EQ(timers.pendingSeconds(), 30.0);
    EXPECT_EQ(c->effectiveInterval(), 60.0);
    tick();
    EXPECT_EQ(timers.pendingSeconds(), 60.0);
    EXPECT_EQ(c->effectiveInterval(), 120.0);

    // Plenty of points now, but the timer armed by the next tick still has the 120 seconds from
    // before; its reply then brings the interval to 120 / 1.5 = 80.
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(1, "OPEN")}}, 4000));
    tick();
    EXPECT_EQ(timers.pendingSeconds(), 120.0);
    EXPECT_EQ(c->effectiveInterval(), 80.0);
    tick();
    EXPECT_EQ(timers.pendingSeconds(), 80.0);

    // In the background the base is longer than what is left of the back-off.
    c->pause();
    EXPECT_EQ(timers.pendingSeconds(), 60.0);
    c->resume();
    EXPECT_NEAR(*timers.pendingSeconds(), 53.333, 0.001);
    // The three ticks arm 53.33, 35.56 and 30 seconds. Each arms first and divides by 1.5
    // afterwards, and 35.56 / 1.5 = 23.7 is held at the base.
    tick();
    tick();
    tick();
    EXPECT_EQ(timers.pendingSeconds(), 30.0);
}

TEST_F(PRTrackingCoordinatorTest, PollingSettingsAreReadAtEveryUseWithTheirFloors)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    // Without a rate limit header the back-off stays out of play, and the pending time shows the
    // settings alone.
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(1, "OPEN")}}, std::nullopt));
    c->pause();
    EXPECT_EQ(timers.pendingSeconds(), 60.0);
    c->resume();
    EXPECT_EQ(timers.pendingSeconds(), 30.0);

    // These values lie below their floors: the timeout of 1 is raised to 5 seconds, and the
    // intervals of 5 and 10 are both raised to 15.
    writePolling(5, 1, true, 10);
    tick();
    EXPECT_EQ(runner->calls.last().timeout, 5s);
    EXPECT_EQ(timers.pendingSeconds(), 15.0);
    c->pause();
    EXPECT_EQ(timers.pendingSeconds(), 15.0);

    writePolling(45, 20, true, 90);
    // The coordinator is still in the background here, where cycles go on, so the next timer takes
    // the 90 seconds and not the 45.
    tick();
    EXPECT_EQ(runner->calls.last().timeout, 20s);
    EXPECT_EQ(timers.pendingSeconds(), 90.0);

    // A file lacking a key counts as no file.
    writeSetting(SettingsPersistence::prPollingFile, "{\"intervalSeconds\":45}");
    c->resume();
    EXPECT_EQ(timers.pendingSeconds(), 30.0);
}

TEST_F(PRTrackingCoordinatorTest, PauseWithoutBackgroundRefreshStopsAndResumeStartsACycleAtOnce)
{
    // With background refresh off, pause() really stops the polling; with it on, only the pace
    // would change.
    writePolling(30, 15, false, 60);
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate.reset();
    tick();
    ASSERT_EQ(runner->pending.size(), 1);
    const std::uint64_t token = c->cycleToken();

    c->pause();
    EXPECT_TRUE(c->isPaused());
    EXPECT_TRUE(c->isBackgrounded());
    EXPECT_EQ(timers.pendingCount(), 0);
    EXPECT_FALSE(c->hasCycleTimer());
    EXPECT_TRUE(runner->calls[0].token.isCancelled());
    settle();
    // Pausing cancels the run without starting a cycle, so the token stays the same. That is why
    // the result reads cancelled and not superseded.
    EXPECT_EQ(c->cycleToken(), token);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(cycleResults(), QStringList{"cancelled"});

    // A subscription while paused starts nothing.
    subscribe(*c, kPaneB, "b");
    EXPECT_EQ(runner->calls.size(), 1);
    EXPECT_EQ(timers.pendingCount(), 0);

    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(9, "OPEN")}}));
    c->resume();
    settle();
    EXPECT_FALSE(c->isPaused());
    EXPECT_FALSE(c->isBackgrounded());
    // One call is the cancelled run and the other comes from resume(), as no timer was fired in
    // between.
    EXPECT_EQ(runner->calls.size(), 2);
    EXPECT_EQ(received[kPaneA].size(), 1);
    EXPECT_EQ(timers.pendingSeconds(), 30.0);
}

TEST_F(PRTrackingCoordinatorTest, PauseAndResumeWithBackgroundRefreshOnlyReArmTheTimer)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(1, "OPEN")}}));
    const qsizetype armed = timers.armed.size();
    c->pause();
    // Polling goes on in the background, so the coordinator counts as backgrounded but not as
    // paused; the two flags are separate.
    EXPECT_FALSE(c->isPaused());
    EXPECT_TRUE(c->isBackgrounded());
    // One more timer was armed but still only one is pending: the new one replaces the old.
    EXPECT_EQ(timers.armed.size(), armed + 1);
    EXPECT_EQ(timers.pendingCount(), 1);
    EXPECT_EQ(timers.pendingSeconds(), 60.0);
    c->resume();
    settle();
    EXPECT_EQ(timers.pendingSeconds(), 30.0);
    // The pane's repository is known and an answer is ready, so a cycle would have shown up as a
    // call. None did, unlike after a full stop.
    EXPECT_TRUE(runner->calls.isEmpty());
}

TEST_F(PRTrackingCoordinatorTest, ANewCycleSupersedesTheRunningOneAndDropsItsReply)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate.reset();
    tick();
    ASSERT_EQ(runner->pending.size(), 1);
    // Fires while the first run is still waiting, so the new cycle has to cancel it before asking
    // again.
    tick();
    ASSERT_EQ(runner->pending.size(), 2);
    EXPECT_TRUE(runner->calls[0].token.isCancelled());
    settle();
    EXPECT_TRUE(received.isEmpty());
    // The superseded cycle leaves no outcome either, since the pane is going to hear from the
    // cycle that replaced it.
    EXPECT_TRUE(outcomes().isEmpty());
    // The second run is under way. The end of the first one must not clear the mark that now
    // belongs to the second.
    EXPECT_TRUE(c->hasActiveBatchTask());

    runner->pending[1]->finish(FakeGitHubCLIRunner::success(reply({{kPaneA, node(2, "OPEN")}})));
    settle();
    EXPECT_EQ(received[kPaneA].size(), 1);
    EXPECT_EQ(cycleResults(), (QStringList{"superseded", "ok"}));
}

// A branch read that ends only when its gate is opened.
QCoro::Task<std::optional<QString>> gatedRead(CancelToken gate, std::optional<QString> branch)
{
    // Cancelling the token cuts the hour short and the coroutine goes on to return the branch, so
    // cancel() is what opens the gate. The parameters are taken by value because the coroutine
    // outlives the call that started it.
    co_await sleepFor(std::chrono::hours(1), gate);
    co_return branch;
}

TEST_F(PRTrackingCoordinatorTest, BranchReadsOfASupersededCycleAreDropped)
{
    Coordinator::Options o = options();
    // The lambda refers to this list, so it is declared before the coordinator and outlives it.
    QList<CancelToken> gates;
    o.fetchBranch = [&gates](QString) {
        gates << CancelToken();
        return gatedRead(gates.last(), QStringLiteral("feature"));
    };
    auto c = std::make_unique<Coordinator>(o);
    subscribe(*c, kPaneA, "a");
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(6, "OPEN")}}));
    tick();
    // The cycle that the subscription started read no branch, as no repository was known yet. This
    // gate belongs to the first tick.
    ASSERT_EQ(gates.size(), 1);
    tick();
    ASSERT_EQ(gates.size(), 2);

    // The first cycle's branch arrives after the second has taken over. It must end there and not
    // go on to start gh with an outdated list.
    gates[0].cancel();
    settle();
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(cycleResults(), QStringList{"superseded"});

    // The cycle that is still current carries on from its own read to a normal end, so one call is
    // made in total.
    gates[1].cancel();
    settle();
    EXPECT_EQ(runner->calls.size(), 1);
    EXPECT_EQ(received[kPaneA].size(), 1);
    EXPECT_EQ(cycleResults(), (QStringList{"superseded", "ok"}));
}

TEST_F(PRTrackingCoordinatorTest, TheApplicationsActiveStatePausesAndResumes)
{
    writePolling(30, 15, false, 60);
    Coordinator::Options o = options();
    o.followApplicationState = true;
    auto c = std::make_unique<Coordinator>(o);
    auto* observer = c->findChild<ApplicationActiveStateObserver*>();
    ASSERT_NE(observer, nullptr);
    // Calls the observer's slot by name, which stands in for the platform's signal and needs no
    // window that really gains or loses focus.
    const auto tell = [&](Qt::ApplicationState state) {
        ASSERT_TRUE(QMetaObject::invokeMethod(observer, "applicationStateChanged", Q_ARG(Qt::ApplicationState, state)));
        settle();
    };
    subscribe(*c, kPaneA, "a");
    // The first report of an active application changes nothing, as the coordinator does not start
    // out in the background.
    tell(Qt::ApplicationActive);
    EXPECT_FALSE(c->isBackgrounded());
    tell(Qt::ApplicationInactive);
    EXPECT_TRUE(c->isPaused());
    // Another state that is not active changes nothing more.
    tell(Qt::ApplicationHidden);
    EXPECT_TRUE(c->isPaused());
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(1, "OPEN")}}));
    tell(Qt::ApplicationActive);
    EXPECT_FALSE(c->isPaused());
    // Becoming active again starts a cycle at once; no timer was fired in this test.
    EXPECT_EQ(runner->calls.size(), 1);
}

TEST_F(PRTrackingCoordinatorTest, TheLastUnsubscriptionStopsPollingAndTheNextStartsItAgain)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate.reset();
    tick();
    ASSERT_EQ(runner->pending.size(), 1);
    // With nobody left the timer goes and the running gh is cancelled, so its answer can no longer
    // reach the pane that has left.
    c->unsubscribe(kPaneA);
    EXPECT_FALSE(c->hasCycleTimer());
    EXPECT_TRUE(runner->calls[0].token.isCancelled());
    settle();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(cycleResults(), QStringList{"cancelled"});

    const std::uint64_t token = c->cycleToken();
    subscribe(*c, kPaneB, "b");
    // The first subscription after a time without any starts a cycle by itself, without waiting
    // for a timer.
    EXPECT_EQ(c->cycleToken(), token + 1);
    EXPECT_EQ(timers.pendingCount(), 1);

    // A tick with nobody left leaves no timer behind.
    c->unsubscribe(kPaneB);
    // Both calls arm the timer even though no pane is subscribed, which brings about a tick that
    // finds nobody.
    c->pause();
    c->resume();
    EXPECT_EQ(timers.pendingCount(), 1);
    tick();
    EXPECT_FALSE(c->hasCycleTimer());
    subscribe(*c, kPaneA, "a");
    EXPECT_EQ(timers.pendingCount(), 1);
}

TEST_F(PRTrackingCoordinatorTest, ResubscribingHandsOverTheLastPullRequestAndForgetsTheRepository)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(4, "OPEN")}}));
    tick();
    ASSERT_EQ(received[kPaneA].size(), 1);

    QList<std::optional<PullRequest>> second;
    // The new folder has no repository, so a leftover owner or branch from the old one would show
    // up below.
    identities["elsewhere"] = std::nullopt;
    c->subscribe({kPaneA, "elsewhere", true, "Pane a", kTab, "Tab"},
                 [&second](const std::optional<PullRequest>& pr) { second << pr; });
    // Checked before settle(): the known pull request is handed over within the call to
    // subscribe(), so the pane need not stay blank until the next cycle.
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0]->number, 4);
    settle();
    EXPECT_FALSE(c->subscribers().value(kPaneA).owner);
    EXPECT_FALSE(c->subscribers().value(kPaneA).branchName);
}

TEST_F(PRTrackingCoordinatorTest, APaneThatJoinedDuringTheRequestIsToldNothingWasFound)
{
    auto c = make();
    subscribe(*c, kPaneA, "a");
    runner->immediate.reset();
    tick();
    // Joins while gh is still running, so this pane cannot be part of the query already sent.
    subscribe(*c, kPaneB, "b");
    runner->pending.last()->finish(FakeGitHubCLIRunner::success(reply({{kPaneA, node(1, "OPEN")}})));
    settle();
    // The outcome goes to the panes subscribed when the reply arrives, not to those that were
    // asked about. B has no entry and is told nullopt; the query's pane_count of 1 confirms that
    // it was not included.
    EXPECT_EQ(received[kPaneB], (QList<std::optional<PullRequest>>{std::nullopt}));
    EXPECT_TRUE(outcomes().contains("Pane b=not_found"));
    EXPECT_EQ(events(QStringLiteral("pr.graphql.query")).first().attributes.value(QStringLiteral("pane_count")),
              QStringLiteral("1"));
}

TEST_F(PRTrackingCoordinatorTest, TheRestoreCheckAsksOnceAndReturnsTheFoundPairsInOrder)
{
    auto c = make();
    const std::shared_ptr<SpanHandle> parent = tracing.startSpan(QStringLiteral("session.pr_check"));
    // No pane is subscribed in this test; the check works from this list alone. Its order C, A, B
    // differs from the reply's, so the order of the pairs must come from here.
    QList<Coordinator::BranchInfo> list{
        {kPaneC, "acme", "widgets", "c", "C", kTab, "Tab"},
        {kPaneA, "acme", "widgets", "a", "A", kTab, "Tab"},
        {kPaneB, "acme", "widgets", "b", "B", kTab, "Tab"},
    };
    // Only 3 points remain, which in a poll cycle would double the interval. The check below that
    // it is still 30 depends on this low number.
    runner->immediate = FakeGitHubCLIRunner::success(
        reply({{kPaneA, node(1, "MERGED")}, {kPaneB, {}}, {kPaneC, node(3, "OPEN")}}, 3));
    const auto found = testing::await(c->checkBranchesForResolvedPRs(list, parent));
    ASSERT_TRUE(found.value);
    ASSERT_EQ(found.value->size(), 2);
    EXPECT_EQ((*found.value)[0].first, kPaneC);
    EXPECT_EQ((*found.value)[0].second.state, QStringLiteral("open"));
    EXPECT_EQ((*found.value)[1].first, kPaneA);
    EXPECT_EQ((*found.value)[1].second.state, QStringLiteral("merged"));
    ASSERT_EQ(runner->calls.size(), 1);
    EXPECT_EQ(runner->calls[0].arguments, Coordinator::queryArguments());
    EXPECT_EQ(sentDocument(0), Coordinator::buildStaticBatchQuery(list));
    // No back-off, no per-pane events, only its span.
    EXPECT_EQ(c->effectiveInterval(), 30.0);
    EXPECT_TRUE(tracing.recordedEventsForTesting().isEmpty());
    tracing.end(parent);
    const auto spans = writtenSpans();
    const auto query = std::find_if(spans.begin(), spans.end(),
                                    [](const auto& s) { return s.name == QStringLiteral("pr.graphql.query"); });
    ASSERT_NE(query, spans.end());
    // The context attribute tells this query apart from those of the poll cycles, which share the
    // span's name or event name.
    EXPECT_EQ(query->attributes.value(QStringLiteral("context")).toString(), QStringLiteral("startup_check"));

    // Nothing usable to ask: gh never runs.
    for (const QList<Coordinator::BranchInfo>& nothing :
         {QList<Coordinator::BranchInfo>{}, QList<Coordinator::BranchInfo>{{kPaneA, "o", "r", "HEAD", "", {}, ""},
                                                                            {kPaneB, "o", "r", "", "", {}, ""}}}) {
        // The parent span may be null. The answer is an empty list that is present, so it can be
        // dereferenced without a check.
        EXPECT_TRUE(testing::await(c->checkBranchesForResolvedPRs(nothing, nullptr)).value->isEmpty());
    }
    EXPECT_EQ(runner->calls.size(), 1);

    // Any failure is an empty answer, and a missing gh reports nothing here.
    for (const GitHubCLIResult& failed :
         {FakeGitHubCLIRunner::failed(GitHubCLIFailure::MissingExecutable),
          FakeGitHubCLIRunner::failed(GitHubCLIFailure::Network, 1), FakeGitHubCLIRunner::success(""),
          FakeGitHubCLIRunner::success("HTTP/2.0 200\r\n\r\nnope")}) {
        runner->immediate = failed;
        // A caller cannot tell a failure from a check that found nothing; both are an empty list.
        EXPECT_TRUE(testing::await(c->checkBranchesForResolvedPRs(list, nullptr)).value->isEmpty());
    }
    EXPECT_TRUE(invariants.violationsForTesting().isEmpty());

    // A partial answer still counts.
    runner->immediate = GitHubCLIResult{reply({{kPaneA, node(1, "CLOSED")}, {kPaneB, {}}}), 1, GitHubCLIFailure::Api, {}, {}};
    // A has a closed pull request, B is null and C has no entry, so one pair is left despite the
    // exit status of 1.
    EXPECT_EQ(testing::await(c->checkBranchesForResolvedPRs(list, nullptr)).value->size(), 1);
}

// Real git in a real repository, gh faked: the pane's monitor sees open, then merged.
TEST_F(PRTrackingCoordinatorTest, AFullCycleThroughGhEndsInAMergedNotificationOnThePane)
{
    const QString app = makeRepository();
    // The short SSH form has to be understood as owner acme and repository widgets on github.com.
    // Git merely stores the address here and does not connect to it.
    git(app, {"remote", "set-url", "origin", "git@github.com:acme/widgets.git"});
    git(app, {"checkout", "-q", "-b", "feature/merge-me"});

    Coordinator::Options o = options();
    // Without these two functions the coordinator reads the branch and the repository with real
    // git.
    o.fetchBranch = nullptr;
    o.fetchRepoIdentity = nullptr;
    const auto coordinator = std::make_shared<Coordinator>(o);

    PaneMonitorParameters p;
    p.paneID = kPaneA;
    p.paneName = QStringLiteral("Pane A");
    p.workingDirectory = app;
    p.harness = Harness::Shell;
    p.tabID = kTab;
    p.tabName = QStringLiteral("Tab");
    StatusLineMonitor::Dependencies deps;
    deps.pullRequests = coordinator;
    deps.runtimeFolder = home.path(QStringLiteral("runtime"));
    QDir().mkpath(deps.runtimeFolder);
    StatusLineMonitor monitor(p, deps);
    QList<std::pair<qint64, QString>> merged;
    // Connected before start(), so that no signal can be missed.
    QObject::connect(&monitor, &PaneStatusMonitor::prMerged,
                     [&merged](qint64 number, const QString& title) { merged << std::pair{number, title}; });
    monitor.start();
    // Real git takes its own time, so the test waits for the result instead of settling once. A
    // tick before the owner is known would ask about nothing.
    ASSERT_TRUE(testing::waitUntil([&] { return coordinator->subscribers().value(kPaneA).owner.has_value(); }));
    EXPECT_EQ(coordinator->subscribers().value(kPaneA).repo, QStringLiteral("widgets"));

    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(77, "OPEN")}}));
    ASSERT_TRUE(timers.fire());
    ASSERT_TRUE(testing::waitUntil([&] { return monitor.currentData() && monitor.currentData()->pr; }));
    EXPECT_TRUE(sentDocument(0).contains("headRefName: \"feature/merge-me\""));
    EXPECT_EQ(monitor.currentData()->pr->state, QStringLiteral("open"));
    // An open pull request alone must not raise the notification.
    EXPECT_TRUE(merged.isEmpty());

    runner->immediate = FakeGitHubCLIRunner::success(reply({{kPaneA, node(77, "MERGED")}}));
    ASSERT_TRUE(timers.fire());
    ASSERT_TRUE(testing::waitUntil([&] { return !merged.isEmpty(); }));
    // Exactly one pair: the change from open to merged is announced once, with the number and
    // title from the reply.
    EXPECT_EQ(merged, (QList<std::pair<qint64, QString>>{{77, QStringLiteral("PR 77")}}));
    // Stopping the monitor also ends its subscription, and as it was the only one, the cycle timer
    // goes with it.
    monitor.stop();
    EXPECT_TRUE(coordinator->subscribers().isEmpty());
    EXPECT_FALSE(coordinator->hasCycleTimer());
}

} // namespace
} // namespace zenquil
