/*
 * Drives CustomFieldScheduler by hand, with no child process and no real period to wait for: the
 * runner, the timers and the clock it gets all belong to the test. A run is a coroutine that waits
 * in FakeRuns until the test writes its result, and a timer is a record in FakeTimers whose
 * callback the test calls. The effects are read from the runs and timers asked for, from the
 * recorded tracing events and from the monitor's current data. Starts show as soon as the call
 * returns, but a result arrives only once the event loop has turned, so tests wait after handing
 * one over.
 */
#include "Services/StatusMonitor/CustomFields/CustomFieldScheduler.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Uuid.h"
#include "Workspace/PaneStatusMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using Failure = CustomFieldExecutionFailure;

// Starting and stopping do nothing here, so the current data holds just what the scheduler or the
// test puts there. The harness matches the Codex panes the tests build.
class HostMonitor final : public PaneStatusMonitor {
public:
    Harness harness() const override { return Harness::Codex; }
    void start() override {}
    void stop() override {}
};

// Runs that the test finishes by hand, in any order.
struct FakeRuns {
    struct Run {
        CustomStatusLineField field;
        CustomFieldExecutionContext context;
        // Empty while the run goes on. It is shared with the coroutine because runs may reallocate
        // when a later run is added, and a reference into the vector would then dangle.
        std::shared_ptr<std::optional<CustomFieldExecutionResult>> result =
            std::make_shared<std::optional<CustomFieldExecutionResult>>();
        // Set as the run hands its result back, so its caller has had it once this is seen.
        std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    };
    // In order of start, which is the index that finish() takes.
    std::vector<Run> runs;

    // Runs the test left unfinished end with it: no run may still be waiting when the program
    // ends, nor resume in a later test.
    ~FakeRuns()
    {
        for (Run& run : runs) {
            // A result the test has already written is kept; an unfinished run just needs some
            // result to leave its loop.
            if (!*run.result)
                *run.result = CustomFieldExecutionResult::success(CustomFieldRenderValue{}, CustomFieldOutputKind::Text);
        }
        // Writing the result does not end a run: the loop must turn so that each coroutine wakes
        // from its sleep, sees the result and sets answered.
        EXPECT_TRUE(waitUntil([this] {
            return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return *run.answered; });
        }));
    }

    CustomFieldScheduler::Runner runner()
    {
        // Both parameters are taken by value, so they live in the coroutine's frame and not with
        // the caller.
        return [this](CustomStatusLineField field, CustomFieldExecutionContext context)
                   -> QCoro::Task<CustomFieldExecutionResult> {
            Run run{std::move(field), std::move(context)};
            // The closure holding this can be destroyed with the scheduler while the run sleeps.
            // After the first co_await the coroutine therefore touches these two locals and no
            // capture.
            const auto result = run.result;
            const auto answered = run.answered;
            // A QCoro task starts eagerly, so the run is listed before the runner returns to the
            // scheduler. That is why tests can count runs right after setCustomFields.
            runs.push_back(std::move(run));
            while (!*result)
                co_await sleepFor(1ms);
            *answered = true;
            co_return **result;
        };
    }
};

// Timers that fire only when the test says so.
struct FakeTimers {
    struct Timer {
        std::chrono::milliseconds interval;
        std::function<void()> onFire;
        bool alive = true;
    };
    // Dead timers stay listed, so made.size() counts how often a field was scheduled and an index
    // stays good after its timer is gone.
    std::vector<std::shared_ptr<Timer>> made;

    // The scheduler owns this handle and cancels by destroying it. The record is shared with the
    // list, so a test can still read alive afterwards.
    class Handle final : public CustomFieldScheduler::RepeatingTimer {
    public:
        explicit Handle(std::shared_ptr<Timer> timer)
            : timer_(std::move(timer))
        {
        }
        ~Handle() override { timer_->alive = false; }

    private:
        std::shared_ptr<Timer> timer_;
    };

    CustomFieldScheduler::TimerFactory factory()
    {
        return [this](std::chrono::milliseconds interval, std::function<void()> onFire) {
            auto timer = std::make_shared<Timer>(Timer{interval, std::move(onFire)});
            made.push_back(timer);
            return std::make_unique<Handle>(timer);
        };
    }
    std::vector<std::shared_ptr<Timer>> alive() const
    {
        std::vector<std::shared_ptr<Timer>> result;
        for (const auto& t : made) {
            if (t->alive)
                result.push_back(t);
        }
        return result;
    }
};

// The defaults suit the Codex panes of these tests: the field is supported there, and its 15 s
// period lies above the 5 s minimum.
CustomStatusLineField field(const QString& id, const QString& command, qint64 interval = 15, qint64 timeout = 10)
{
    CustomStatusLineField f;
    f.id = id;
    f.label = id;
    f.command = command;
    f.refreshIntervalSeconds = interval;
    f.timeoutSeconds = timeout;
    f.supportedHarnesses = {Harness::Codex, Harness::Claude};
    return f;
}

CustomFieldRenderValue value(const QString& text)
{
    CustomFieldRenderValue v;
    v.text = text;
    return v;
}

CustomFieldExecutionResult success(const QString& text)
{
    return CustomFieldExecutionResult::success(value(text), CustomFieldOutputKind::Text);
}

class CustomFieldSchedulerTest : public ::testing::Test {
protected:
    CustomFieldSchedulerTest()
    {
        // Tracing is shared by the whole process, so capture is switched on and old events are
        // dropped before the scheduler exists and can record any.
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
        monitor.setProfileName(QStringLiteral("Fast"));
        CustomFieldScheduler::Pane pane{paneID, QStringLiteral("Pane A"), tabID, QStringLiteral("Tab A"),
                                        Harness::Codex, QStringLiteral("/w/app"),
                                        {{QStringLiteral("EXTRA"), QStringLiteral("1")}}};
        CustomFieldScheduler::Dependencies deps;
        deps.runner = fakeRuns.runner();
        deps.timers = timers.factory();
        // Reads the member at each call, so adding to now between start and finish sets the
        // duration that the scheduler reports.
        deps.clock = [this] { return now; };
        scheduler = std::make_unique<CustomFieldScheduler>(monitor, pane, cache, deps);
    }
    ~CustomFieldSchedulerTest() override
    {
        // The scheduler goes first, while capture is still on. Runs left over are drained later,
        // when fakeRuns is destroyed after this body, and leave no events for the next test.
        scheduler.reset();
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }

    // Finishes run i and lets its result arrive.
    void finish(size_t i, const CustomFieldExecutionResult& result)
    {
        // A failed ASSERT returns from finish() only; the calling test goes on.
        ASSERT_LT(i, fakeRuns.runs.size());
        *fakeRuns.runs[i].result = result;
        const QString id = fakeRuns.runs[i].field.id;
        // Taken before the loop turns, so the search below skips the events of earlier runs of the
        // same field.
        const qsizetype before = events().size();
        // Waits for the run to be reported as succeeded, failed or stale. The match is by field
        // and not by run, so two runs of one field must be finished one after the other.
        ASSERT_TRUE(waitUntil([&] {
            for (qsizetype k = before; k < events().size(); ++k) {
                if (events()[k].attributes.value(QStringLiteral("field_id")) == id
                    && events()[k].name != QLatin1String("statusline.custom_field.exec_started"))
                    return true;
            }
            return false;
        }));
    }

    QList<TracingService::RecordedEvent> events() const { return TracingService::shared().recordedEventsForTesting(); }
    // Shortens each event to its name without the prefix plus its trigger:
    // "statusline.custom_field.exec_started" with trigger "scheduled" becomes
    // "exec_started:scheduled".
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& e : events())
            names << e.name.mid(QStringLiteral("statusline.custom_field.").size()) + QLatin1Char(':')
                         + e.attributes.value(QStringLiteral("trigger"));
        return names;
    }
    void clearEvents() { TracingService::shared().setRecordedEventsForTesting({}); }
    // Empty when the monitor has no data, when the data has no custom fields, or when this field
    // has no value; an empty text would still be a value.
    std::optional<CustomFieldRenderValue> shown(const QString& id) const
    {
        if (!monitor.currentData() || !monitor.currentData()->customFields)
            return std::nullopt;
        const auto found = monitor.currentData()->customFields->constFind(id);
        if (found == monitor.currentData()->customFields->constEnd())
            return std::nullopt;
        return *found;
    }

    // The scheduler is declared last, and so destroyed first: the monitor, cache, runs and timers
    // it works with must outlive it.
    HostMonitor monitor;
    QMap<QString, CustomFieldRenderValue> cache;
    FakeRuns fakeRuns;
    FakeTimers timers;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    QUuid paneID = Uuid::create();
    QUuid tabID = Uuid::create();
    std::unique_ptr<CustomFieldScheduler> scheduler;
};

TEST_F(CustomFieldSchedulerTest, EachFieldRunsAtOnceAndThenEveryPeriodOfAtLeastFiveSeconds)
{
    // The periods cover below, above and at the minimum: 2 s is raised to 5000 ms, 30 s stays
    // 30000 ms and 5 s stays 5000 ms. No timer is fired here, so the three runs come from the
    // scheduling itself.
    scheduler->setCustomFields({field("a", "echo a", 2), field("b", "echo b", 30), field("c", "echo c", 5)});
    ASSERT_EQ(timers.made.size(), 3u);
    EXPECT_EQ(timers.made[0]->interval, 5000ms);
    EXPECT_EQ(timers.made[1]->interval, 30000ms);
    EXPECT_EQ(timers.made[2]->interval, 5000ms);
    ASSERT_EQ(fakeRuns.runs.size(), 3u);
    EXPECT_EQ(eventNames(), (QStringList{"exec_started:scheduled", "exec_started:scheduled", "exec_started:scheduled"}));

    // The context of the run is the pane at its start.
    const CustomFieldExecutionContext& context = fakeRuns.runs[0].context;
    EXPECT_EQ(context.paneID, paneID);
    EXPECT_EQ(context.tabName, QStringLiteral("Tab A"));
    EXPECT_EQ(context.harness, Harness::Codex);
    EXPECT_EQ(context.workingDirectory, QStringLiteral("/w/app"));
    EXPECT_EQ(context.profileName, QStringLiteral("Fast"));
    EXPECT_EQ(context.extraEnvironment.value(QStringLiteral("EXTRA")), QStringLiteral("1"));
    EXPECT_FALSE(context.currentData);
}

TEST_F(CustomFieldSchedulerTest, ATimerFireDuringARunIsCoalescedAndTheNextOneRunsAgain)
{
    scheduler->setCustomFields({field("a", "echo a")});
    ASSERT_EQ(fakeRuns.runs.size(), 1u);
    clearEvents();
    // Run 0 has no result yet, so this fire must neither start a second run nor leave an event.
    timers.made[0]->onFire();
    EXPECT_EQ(fakeRuns.runs.size(), 1u);
    EXPECT_TRUE(events().isEmpty());

    finish(0, success("one"));
    timers.made[0]->onFire();
    ASSERT_EQ(fakeRuns.runs.size(), 2u);
    EXPECT_EQ(eventNames(), (QStringList{"exec_succeeded:scheduled", "exec_started:scheduled"}));
    finish(1, success("two"));
    EXPECT_EQ(shown("a"), value("two"));
}

TEST_F(CustomFieldSchedulerTest, HandingInFieldsAgainReschedulesOnlyWhatRunsDifferently)
{
    struct Case {
        const char* what;
        CustomStatusLineField changed;
        bool reschedules;
    };
    // Differs just in what is shown and where. Codex stays among the tools, since without it the
    // field would be unscheduled rather than updated.
    CustomStatusLineField relabelled = field("a", "echo a", 3);
    relabelled.label = QStringLiteral("Other");
    relabelled.sfSymbol = QStringLiteral("star");
    relabelled.supportedHarnesses = {Harness::Codex};
    // Periods count after the minimum is applied: 3 s and 4 s both give 5 s, so nothing changes,
    // while 6 s does.
    const std::vector<Case> cases{
        {"the same", field("a", "echo a", 3), false},
        {"label, symbol, tools", relabelled, false},
        {"3 s to 4 s, both 5 s", field("a", "echo a", 4), false},
        {"command", field("a", "echo b", 3), true},
        {"time-out", field("a", "echo a", 3, 20), true},
        {"period", field("a", "echo a", 6), true},
    };
    for (const Case& c : cases) {
        // Each case gets its own set, declared before the scheduler so that it outlives it. At the
        // end of the case the scheduler goes first and then FakeRuns drains.
        HostMonitor host;
        QMap<QString, CustomFieldRenderValue> values;
        FakeRuns runs;
        FakeTimers fakeTimers;
        CustomFieldScheduler::Dependencies deps{runs.runner(), fakeTimers.factory(), {}};
        CustomFieldScheduler s(host, CustomFieldScheduler::Pane{paneID, "P", tabID, "T", Harness::Codex, {}, {}},
                               values, deps);
        s.setCustomFields({field("a", "echo a", 3)});
        *runs.runs[0].result = success("v");
        // The first run must be over before the fields are handed in again, so that a second run
        // can come only from rescheduling.
        ASSERT_TRUE(waitUntil([&] { return !s.isInFlight("a"); }));

        s.setCustomFields({c.changed});
        EXPECT_EQ(runs.runs.size(), c.reschedules ? 2u : 1u) << c.what;
        EXPECT_EQ(fakeTimers.made.size(), c.reschedules ? 2u : 1u) << c.what;
        // One timer lives in either case: the old one, or the new one after the old handle was
        // destroyed.
        EXPECT_EQ(fakeTimers.alive().size(), 1u) << c.what;
        // The first scheduling gives generation 1 and each rescheduling adds one.
        EXPECT_EQ(s.generation("a"), c.reschedules ? 2 : 1) << c.what;
        // The new definition is stored even when nothing is rescheduled, so a changed label is not
        // lost.
        EXPECT_EQ(s.scheduledCustomFields().value("a"), c.changed) << c.what;
        // Run 0 has already been answered, so writing its result again has no effect; this matters
        // for the second run.
        for (auto& run : runs.runs)
            *run.result = success("done");
        ASSERT_TRUE(waitUntil([&] { return !s.isInFlight("a"); }));
    }
}

TEST_F(CustomFieldSchedulerTest, AFieldOfOtherToolsIsNeverScheduledNorRunOnRequest)
{
    CustomStatusLineField claudeOnly = field("a", "echo a");
    claudeOnly.supportedHarnesses = {Harness::Claude};
    scheduler->setCustomFields({claudeOnly});
    // A request does not get round the tool check: the pane is Codex and the field is for Claude
    // alone.
    EXPECT_EQ(scheduler->runCustomFieldNow(claudeOnly), CustomFieldRunOutcome::Unsupported);
    EXPECT_TRUE(fakeRuns.runs.empty());
    EXPECT_TRUE(timers.made.empty());
    EXPECT_TRUE(scheduler->scheduledCustomFields().isEmpty());
}

TEST_F(CustomFieldSchedulerTest, ARunOnRequestStartsOrCoalescesOrSchedulesTheFieldAnew)
{
    const CustomStatusLineField a = field("a", "echo a", 3);
    scheduler->setCustomFields({a});
    finish(0, success("first"));
    clearEvents();

    EXPECT_EQ(scheduler->runCustomFieldNow(a), CustomFieldRunOutcome::Started);
    // Run 1 is still waiting, so the request joins it and records no event.
    EXPECT_EQ(scheduler->runCustomFieldNow(a), CustomFieldRunOutcome::Coalesced);
    EXPECT_EQ(fakeRuns.runs.size(), 2u);
    EXPECT_EQ(timers.made.size(), 1u);
    EXPECT_EQ(eventNames(), (QStringList{"exec_started:manual"}));

    // The same effective period but another configured one: scheduled anew, even mid-run.
    const CustomStatusLineField a4 = field("a", "echo a", 4);
    // setCustomFields would treat 3 s and 4 s as equal, but a request compares the configured
    // field. Run 2 starts while run 1 is unfinished, under generation 2 and a new timer.
    EXPECT_EQ(scheduler->runCustomFieldNow(a4), CustomFieldRunOutcome::Started);
    EXPECT_EQ(fakeRuns.runs.size(), 3u);
    EXPECT_EQ(timers.alive().size(), 1u);
    EXPECT_EQ(timers.made.size(), 2u);
    EXPECT_EQ(scheduler->generation("a"), 2);

    // The older run's result no longer belongs; the newer one's does.
    finish(1, success("old"));
    finish(2, success("new"));
    EXPECT_EQ(shown("a"), value("new"));
    // The first entry, the start of run 1, is skipped. What remains is the start of run 2, then
    // run 1 ending stale and run 2 succeeding.
    EXPECT_EQ(eventNames().mid(1), (QStringList{"exec_started:manual", "exec_stale:manual", "exec_succeeded:manual"}));

    // A field not in the list keeps running on its own timer from then on.
    const CustomStatusLineField b = field("b", "echo b", 30);
    EXPECT_EQ(scheduler->runCustomFieldNow(b), CustomFieldRunOutcome::Started);
    EXPECT_TRUE(scheduler->hasTimer("b"));
    EXPECT_EQ(timers.made.back()->interval, 30000ms);
}

TEST_F(CustomFieldSchedulerTest, ARemovedFieldLosesItsValueAtOnceAndItsRunInProgressIsStale)
{
    // Status that was there before the fields: their values must be added to this record and leave
    // its version alone.
    StatusLineData data;
    data.version = QStringLiteral("2.0");
    monitor.setCurrentData(data);
    scheduler->setCustomFields({field("a", "echo a"), field("b", "echo b")});
    finish(0, success("A"));
    finish(1, success("B"));
    EXPECT_EQ(monitor.currentData()->version, QStringLiteral("2.0"));
    EXPECT_EQ(shown("a"), value("A"));
    EXPECT_EQ(fakeRuns.runs[0].context.currentData->version, QStringLiteral("2.0"));

    // Starts run 2, a second run of b, so that b is removed while one is in progress.
    timers.made[1]->onFire();
    ASSERT_EQ(fakeRuns.runs.size(), 3u);
    scheduler->setCustomFields({field("a", "echo a")});
    EXPECT_FALSE(shown("b"));
    EXPECT_EQ(shown("a"), value("A"));
    EXPECT_FALSE(timers.made[1]->alive);

    clearEvents();
    // A time-out of the removed field is stale, not a failure.
    finish(2, CustomFieldExecutionResult::failure(Failure::Timeout));
    EXPECT_EQ(eventNames(), (QStringList{"exec_stale:scheduled"}));
    EXPECT_FALSE(shown("b"));
    EXPECT_FALSE(cache.contains("b"));
}

TEST_F(CustomFieldSchedulerTest, AFailureKeepsTheLastGoodValueAndReportsWhatWentWrong)
{
    scheduler->setCustomFields({field("a", "echo a")});
    // The run started when the fields were set, so moving the clock now makes its duration 1500
    // ms.
    now += 1500ms;
    finish(0, CustomFieldExecutionResult::failure(Failure::NonzeroExit, 3));
    EXPECT_FALSE(monitor.currentData());
    auto failed = events().last();
    EXPECT_EQ(failed.name, QStringLiteral("statusline.custom_field.exec_failed"));
    // Compares the whole map, so an attribute too many fails as well as a missing one. No value
    // had been shown yet, hence retained_prior_value is false.
    EXPECT_EQ(failed.attributes,
              (SpanAttributes{{"pane.name", "Pane A"},
                              {"pane.id", Uuid::format(paneID)},
                              {"tab.id", Uuid::format(tabID)},
                              {"tab.name", "Tab A"},
                              {"field_id", "a"},
                              {"trigger", "scheduled"},
                              {"duration_ms", "1500.0"},
                              {"reason", "nonzero_exit"},
                              {"retained_prior_value", "false"},
                              {"exit_code", "3"}}));

    timers.made[0]->onFire();
    now += 250ms;
    finish(1, CustomFieldExecutionResult::success(
                  [] {
                      CustomFieldRenderValue v;
                      v.percent = 42;
                      return v;
                  }(),
                  CustomFieldOutputKind::Structured));
    EXPECT_EQ(events().last().attributes.value("output_kind"), QStringLiteral("structured"));
    EXPECT_EQ(events().last().attributes.value("duration_ms"), QStringLiteral("250.0"));
    // The first value on a pane without status makes a record that holds only it.
    StatusLineData only;
    only.customFields = QMap<QString, CustomFieldRenderValue>{{"a", *shown("a")}};
    EXPECT_EQ(monitor.currentData(), only);

    timers.made[0]->onFire();
    // The command's input could not be written, so the event carries the stage and errno of that
    // failure and no exit code.
    finish(2, CustomFieldExecutionResult::failure(
                  Failure::StdinWrite, std::nullopt,
                  ChildProcessInputWriteFailure{ChildProcessInputWriteFailure::Stage::Configure, EBADF}));
    failed = events().last();
    EXPECT_EQ(failed.attributes.value("reason"), QStringLiteral("stdin_write"));
    EXPECT_EQ(failed.attributes.value("retained_prior_value"), QStringLiteral("true"));
    EXPECT_EQ(failed.attributes.value("input_failure_stage"), QStringLiteral("configure"));
    EXPECT_EQ(failed.attributes.value("input_error_code"), QString::number(EBADF));
    EXPECT_FALSE(failed.attributes.contains("exit_code"));
    // The value of 42 percent from run 1 is still shown after the failure of run 2.
    EXPECT_EQ(monitor.currentData(), only);
}

TEST_F(CustomFieldSchedulerTest, AfterStopNothingRunsAndLateResultsAreStale)
{
    scheduler->setCustomFields({field("a", "echo a")});
    scheduler->stop();
    EXPECT_TRUE(timers.alive().empty());
    EXPECT_TRUE(scheduler->scheduledCustomFields().isEmpty());
    finish(0, success("late"));
    EXPECT_EQ(events().last().name, QStringLiteral("statusline.custom_field.exec_stale"));
    EXPECT_FALSE(shown("a"));

    // Stopping is final: fields handed in later are not scheduled, and a request is refused
    // although the pane's tool is supported. The run count stays at the one from before the stop.
    scheduler->setCustomFields({field("a", "echo a")});
    EXPECT_EQ(scheduler->runCustomFieldNow(field("a", "echo a")), CustomFieldRunOutcome::Unsupported);
    EXPECT_EQ(fakeRuns.runs.size(), 1u);
}

TEST_F(CustomFieldSchedulerTest, AResultArrivingAfterTheSchedulerIsGoneIsDropped)
{
    scheduler->setCustomFields({field("a", "echo a")});
    scheduler.reset();
    *fakeRuns.runs[0].result = success("late");
    // Waits on the run itself and not through finish(), which needs an event about the field to be
    // recorded.
    ASSERT_TRUE(waitUntil([&] { return *fakeRuns.runs[0].answered; })) << "the run never ended";
    EXPECT_FALSE(monitor.currentData());
}

} // namespace
} // namespace zenquil
