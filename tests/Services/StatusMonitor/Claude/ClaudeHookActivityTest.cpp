/*
 * Checks how hook log lines and attention payloads turn into a pane's working or stopped state and
 * the events it announces. The fixture appends lines to the hook log and runs the event loop until
 * the monitor has recorded a decision span for them. A stop changes the lifecycle at once, but the
 * pane hears of it only after a grace period, and outstanding subagents hold it back until they
 * report or a timeout passes. The tests shorten those periods and compare fixed waits against
 * them, so the durations in a test belong together.
 */
#include "Services/StatusMonitor/Claude/ClaudeMonitorTestSupport.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::spinEventLoop;
using testing::waitUntil;
using Lifecycle = PaneStatusMonitor::ClaudeLifecycle;

class ClaudeHookActivityTest : public testing::ClaudeMonitorTestBase {
protected:
    ClaudeHookActivityTest()
    {
        m = &claudeMonitor();
        // Connected before start(), so that no event can slip past the counters. The attention
        // value is read only for events of that kind.
        QObject::connect(m, &PaneStatusMonitor::toolEvent, [this](const PaneToolEvent& e) {
            if (e.kind == PaneToolEvent::Kind::TurnEnded)
                ++stoppedCalls;
            else if (e.kind == PaneToolEvent::Kind::Attention)
                attention << *e.attention;
        });
        // Short enough to wait for, yet long enough for a test to see that a stop has fired and is
        // not announced yet.
        claude(*m).turns().setStopGracePeriod(300ms);
        m->start();
    }
    // Appends lines and waits until each event line has been handled.
    void hooks(const QByteArray& bytes, int expectedSpans)
    {
        // Counts from the spans already there, so the helper can be called repeatedly.
        // expectedSpans is the number of lines that lead to a decision, which is lower than the
        // number appended when some are skipped.
        const qsizetype before = decisions().size();
        append(claude(*m).files().hookLogFilePath(), bytes);
        ASSERT_TRUE(waitUntil([&] { return decisions().size() >= before + expectedSpans; }));
    }
    // Gives entries such as "Stop:fired:0", the last part being the subagents still outstanding.
    // Spans pile up over a test, so later checks look at mid() or last().
    QStringList decisions() const
    {
        QStringList out;
        for (const SpanAttributes& a : spans(QStringLiteral("statusline.hook.event")))
            out << a.value(QStringLiteral("hook_event")) + QLatin1Char(':') + a.value(QStringLiteral("decision")) + QLatin1Char(':')
                    + a.value(QStringLiteral("outstanding_count"));
        return out;
    }
    static QByteArray tool(const char* name)
    {
        return hookLine(QStringLiteral("PreToolUse"), {{QStringLiteral("tool_name"), QLatin1String(name)}});
    }
    void writeAttention(const QByteArray& payload) { ASSERT_TRUE(testing::writeFile(claude(*m).files().attentionFilePath(), payload)); }

    StatusLineMonitor* m = nullptr;
    int stoppedCalls = 0;
    QList<PaneAttentionEvent> attention;
};

TEST_F(ClaudeHookActivityTest, SubagentsHoldBackTheStopUntilTheyAllReportBack)
{
    // Task raises the count to 1 while TaskCreate, whose name merely begins the same way, leaves
    // it there. The stop then finds one subagent outstanding and is held back.
    hooks(hookLine("UserPromptSubmit") + tool("Task") + tool("TaskCreate") + hookLine("Stop"), 4);
    EXPECT_EQ(decisions(), (QStringList{"UserPromptSubmit:n/a:0", "PreToolUse:n/a:1", "PreToolUse:n/a:1",
                                        "Stop:suppressed_background_agents:1"}));
    EXPECT_EQ(m->claudeLifecycle(), Lifecycle::Working);
    // The report brings the count to 0 but does not release the earlier stop by itself here; the
    // second Stop line is the one that fires.
    hooks(hookLine("SubagentStop") + hookLine("Stop"), 2);
    EXPECT_EQ(decisions().mid(4), (QStringList{"SubagentStop:n/a:0", "Stop:fired:0"}));
    EXPECT_EQ(m->claudeLifecycle(), Lifecycle::Stopped);
    const QList<SpanAttributes> changes = spans(QStringLiteral("pane.activity.changed"));
    // One change for the prompt and one for the stop that fired. The suppressed stop must not add
    // a third.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[1].value(QStringLiteral("state")), QStringLiteral("stopped"));
    EXPECT_EQ(changes[1].value(QStringLiteral("source")), QStringLiteral("claude_hook"));
    // The pane hears of the stop only after the grace period.
    EXPECT_EQ(stoppedCalls, 0);
    ASSERT_TRUE(waitUntil([&] { return stoppedCalls == 1; }));

    // More subagent stops than starts leave the count at zero.
    hooks(tool("Agent") + hookLine("SubagentStop") + hookLine("SubagentStop"), 3);
    // One start and two reports give 1, 0, 0. A count of -1 would swallow the next subagent's
    // start and let a stop through too early.
    EXPECT_EQ(claude(*m).turns().outstandingBackgroundAgents(), 0);
}

TEST_F(ClaudeHookActivityTest, StopsOutsideATurnAndStopsFollowedByAPromptAreNotAnnounced)
{
    // No prompt has come yet, so there is no turn to end and the lifecycle stays unknown.
    hooks(hookLine("StopFailure"), 1);
    EXPECT_EQ(decisions(), QStringList{"StopFailure:ignored_not_working:0"});
    EXPECT_EQ(m->claudeLifecycle(), Lifecycle::Unknown);

    hooks(hookLine("UserPromptSubmit") + hookLine("Stop") + hookLine("UserPromptSubmit"), 3);
    // Twice the 300 ms grace period: a stop that the second prompt had failed to cancel would have
    // been announced by now.
    spinEventLoop(600ms);
    EXPECT_EQ(stoppedCalls, 0);
    EXPECT_EQ(m->claudeLifecycle(), Lifecycle::Working);
}

// The pane words a failed turn apart from a finished one, also when subagents held it back.
TEST_F(ClaudeHookActivityTest, TheStopSaysWhetherTheTurnFailed)
{
    QList<bool> failed;
    QObject::connect(m, &PaneStatusMonitor::toolEvent, [&failed](const PaneToolEvent& e) {
        if (e.kind == PaneToolEvent::Kind::TurnEnded)
            failed << e.turnFailed;
    });
    // In the last case no subagent ever reports back, so the timeout is what releases the stop. It
    // must still remember that the turn failed.
    claude(*m).turns().setSubagentSuppressionTimeout(1ms);
    const struct {
        const char* name;
        QByteArray turn;
        bool turnFailed;
    } cases[] = {
        {"finished", hookLine("UserPromptSubmit") + hookLine("Stop"), false},
        {"failed", hookLine("UserPromptSubmit") + hookLine("StopFailure"), true},
        {"failed behind a subagent", hookLine("UserPromptSubmit") + tool("Task") + hookLine("StopFailure"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = failed.size();
        append(claude(*m).files().hookLogFilePath(), c.turn);
        // The announcement comes after the grace period, so this waits for the event itself and
        // not for the decision span.
        ASSERT_TRUE(waitUntil([&] { return failed.size() == before + 1; }));
        EXPECT_EQ(failed.last(), c.turnFailed);
    }
}

TEST_F(ClaudeHookActivityTest, LinesAreReadWholeAndBadLinesAreSkipped)
{
    const QByteArray prompt = hookLine("UserPromptSubmit");
    // Ten bytes without a line feed are an unfinished line, which must stay pending and cause no
    // decision.
    append(claude(*m).files().hookLogFilePath(), prompt.left(10));
    spinEventLoop(200ms);
    EXPECT_TRUE(decisions().isEmpty());
    // Completes the prompt, then adds an empty line, text that is not JSON, a tool name of the
    // wrong type and an event that leads to no decision. Just the prompt and the final
    // notification count, hence 2.
    hooks(prompt.mid(10) + "\n" + "not json\n" + hookLine("Notification", {{QStringLiteral("tool_name"), 5}})
              + hookLine("SessionStart") + hookLine("Notification", {{QStringLiteral("type"), QStringLiteral("idle_prompt")}}),
          2);
    // The helper returns once two spans exist; the extra wait would let a wrong third one show up.
    spinEventLoop(200ms);
    EXPECT_EQ(decisions(), (QStringList{"UserPromptSubmit:n/a:0", "Notification:n/a:0"}));
    EXPECT_EQ(spans(QStringLiteral("statusline.hook.event")).last().value(QStringLiteral("notification_type")),
              QStringLiteral("idle_prompt"));
}

// A subagent call that was denied never reports back; the pane must not stay silent for good.
TEST_F(ClaudeHookActivityTest, AHeldBackStopIsReleasedWhenNoSubagentReportsBack)
{
    claude(*m).turns().setSubagentSuppressionTimeout(800ms);
    hooks(hookLine("UserPromptSubmit") + tool("Task") + tool("Agent") + hookLine("Stop"), 4);
    spinEventLoop(400ms);
    // A subagent that reports back starts the wait again.
    hooks(hookLine("SubagentStop"), 1);
    // The stop is now at least 950 ms old, past the 800 ms limit, but the report came about 550 ms
    // ago. Without a restarted wait the count would have expired already.
    spinEventLoop(550ms);
    EXPECT_TRUE(spans(QStringLiteral("statusline.hook.subagents_expired")).isEmpty());
    EXPECT_EQ(m->claudeLifecycle(), Lifecycle::Working);
    ASSERT_TRUE(waitUntil([&] { return stoppedCalls == 1; }));
    // Two subagents started and one reported, so one is left to expire.
    EXPECT_EQ(spans(QStringLiteral("statusline.hook.subagents_expired")).value(0).value(QStringLiteral("expired_count")),
              QStringLiteral("1"));
    EXPECT_EQ(decisions().last(), QStringLiteral("Stop:fired:0"));
    EXPECT_EQ(m->claudeLifecycle(), Lifecycle::Stopped);

    // A prompt after the held-back stop supersedes it: the wait then only clears the count.
    hooks(hookLine("UserPromptSubmit") + tool("Task") + hookLine("Stop") + hookLine("UserPromptSubmit"), 4);
    ASSERT_TRUE(waitUntil([&] { return spans(QStringLiteral("statusline.hook.subagents_expired")).size() == 2; }));
    EXPECT_EQ(m->claudeLifecycle(), Lifecycle::Working);
    EXPECT_EQ(claude(*m).turns().outstandingBackgroundAgents(), 0);
    // With the count cleared, an ordinary stop fires at once and is not held back by the subagent
    // that never reported.
    hooks(hookLine("Stop"), 1);
    EXPECT_EQ(decisions().last(), QStringLiteral("Stop:fired:0"));
}

TEST_F(ClaudeHookActivityTest, AttentionPayloadsAreDebouncedAndDeliveredOnceEach)
{
    const QByteArray a = R"({"hook_event_name":"Notification","message":"  Claude needs\n  your   input "})";
    const QByteArray b = R"({"hook_event_name":"PermissionRequest","tool_name":"Bash"})";
    const QByteArray other = R"({"hook_event_name":"Elicitation"})";
    // A burst is read once, after it settles.
    writeAttention(other);
    writeAttention(b);
    // The three writes follow one another without the event loop running, so the reader finds just
    // the last content.
    writeAttention(a);
    ASSERT_TRUE(waitUntil([&] { return attention.size() == 1; }));
    // The first payload repeats what was last delivered and is dropped. The second and third
    // differ from their predecessor and are delivered, and the last yields no event. With the
    // burst before, that makes three.
    for (const QByteArray& payload : {a, b, a, other}) {
        // Lets the previous write settle and be read, so that the next one does not merge with it
        // into a single burst.
        spinEventLoop(350ms);
        writeAttention(payload);
    }
    spinEventLoop(500ms);
    ASSERT_EQ(attention.size(), 3);
    EXPECT_EQ(attention[0], PaneAttentionEvent(PaneAttentionEvent::Source::ClaudeNotification,
                                               QStringLiteral("Claude needs your input")));
    EXPECT_EQ(attention[1], PaneAttentionEvent(PaneAttentionEvent::Source::ClaudePermissionRequest,
                                               QStringLiteral("Permission needed for Bash")));
    // The same payload counts again once another has come in between; just a direct repeat is
    // dropped.
    EXPECT_EQ(attention[2], attention[0]);
    const QList<SpanAttributes> received = spans(QStringLiteral("statusline.attention.received"));
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[1].value(QStringLiteral("source")), QStringLiteral("claude_permission_request"));
    EXPECT_EQ(received[1].value(QStringLiteral("reason")), QStringLiteral("Permission needed for Bash"));
}

} // namespace
} // namespace zenquil
