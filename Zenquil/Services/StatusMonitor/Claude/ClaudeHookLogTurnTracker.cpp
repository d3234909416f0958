/*
 * Turns the lines of a pane's hook log into activity changes and turn-ended events. A file event
 * arms a zero-delay timer, readLog() takes one slice per timeout, and applyLine() applies the
 * lines in order to the activity, the count of outstanding subagents and a held-back stop. A
 * prompt starts work; a stop ends it, but is held while subagents are outstanding, and its report
 * can be delayed by a grace period. The event callback runs synchronously inside these methods,
 * and stop() is final: a later start() does nothing.
 */
#include "Services/StatusMonitor/Claude/ClaudeHookLogTurnTracker.h"

#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"

#include <QPointer>

namespace zenquil {

namespace {

// A hook line is a few hundred bytes: a slice holds a few hundred of them.
AgentFileReader::Options hookLogReadOptions()
{
    AgentFileReader::Options options;
    options.sliceBytes = 64 * 1024;
    options.maxLineBytes = 64 * 1024;
    return options;
}

QString hookMemberOrNil(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("nil"));
}

} // namespace

ClaudeHookLogTurnTracker::ClaudeHookLogTurnTracker(QString hookLogPath, SpanAttributes paneAttributes,
                                                   std::function<void(const PaneToolEvent&)> onEvent)
    : path_(std::move(hookLogPath))
    , paneAttributes_(std::move(paneAttributes))
    , onEvent_(std::move(onEvent))
    , file_(path_, QStringLiteral("hook_log"), paneAttributes_, hookLogReadOptions(), [this](ClaudePaneFile::Event event) {
        // The reader tells a new log by its inode, which removing the old one may hand straight
        // to the new one; unless the reader already went over to it, the new log starts afresh.
        if (event == ClaudePaneFile::Event::FileReplaced && !readerRestarted_)
            file_.reader().reset();
        // A restart answers for one event only. While the flag was set the reset was skipped,
        // because reading the new log from its start again would apply its lines twice.
        readerRestarted_ = false;
        // Every slice is read from the turn's timer, so one turn never reads two.
        if (!nextSlice_.isActive())
            nextSlice_.start();
    })
{
    for (QTimer* timer : {&nextSlice_, &stopGraceTimer_, &subagentSuppressionTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    nextSlice_.setInterval(0);
    connect(&nextSlice_, &QTimer::timeout, this, &ClaudeHookLogTurnTracker::readLog);
    subagentSuppressionTimer_.setInterval(std::chrono::minutes(10));
    connect(&stopGraceTimer_, &QTimer::timeout, this, [this] {
        // The exchange empties the pending value before the callback runs, so a turn end scheduled
        // from inside the callback is not wiped afterwards.
        if (const std::optional<bool> failed = std::exchange(pendingTurnFailed_, std::nullopt))
            reportTurnEnded(*failed);
    });
    connect(&subagentSuppressionTimer_, &QTimer::timeout, this, [this] { expireSubagentSuppression(); });
}

ClaudeHookLogTurnTracker::~ClaudeHookLogTurnTracker() = default;

void ClaudeHookLogTurnTracker::setSubagentSuppressionTimeout(std::chrono::milliseconds timeout)
{
    // If the timer is already running, this restarts the wait with the new length.
    subagentSuppressionTimer_.setInterval(timeout);
}

void ClaudeHookLogTurnTracker::start()
{
    if (stopped_)
        return;
    // Reset before watching, so lines already in the log are read too.
    file_.reader().reset();
    file_.start();
}

void ClaudeHookLogTurnTracker::stop()
{
    // readLog() checks this flag after each line, so a stop() made from a callback also ends the
    // slice being applied.
    stopped_ = true;
    file_.stop();
    nextSlice_.stop();
    stopGraceTimer_.stop();
    pendingTurnFailed_.reset();
    subagentSuppressionTimer_.stop();
}

void ClaudeHookLogTurnTracker::readLog()
{
    if (stopped_)
        return;
    // One slice per turn: what is left is read on the next one, so a flood of lines never
    // holds the event loop. A replaced or cut log is read from its start.
    const AgentFileReader::LineRead read = file_.reader().readLines();
    // Accumulated, not assigned: several slices may be read before the replacement event arrives,
    // and a later slice without a restart must not erase an earlier one.
    readerRestarted_ = readerRestarted_ || read.restarted;
    // Armed before the lines are applied, since a callback may destroy the tracker; a stop() from
    // a callback cancels this timer again.
    if (read.more)
        nextSlice_.start();
    const QPointer<ClaudeHookLogTurnTracker> self(this);
    for (const QByteArray& line : read.lines) {
        applyLine(line);
        // A callback may have dropped the tracker with its monitor.
        if (!self || stopped_)
            return;
    }
}

void ClaudeHookLogTurnTracker::applyLine(const QByteArray& line)
{
    const std::optional<ClaudeActivityPayload> payload = ClaudeActivityPayload::fromLine(line);
    if (!payload)
        return;
    const QString& event = payload->hookEventName;
    const QString notApplicable = QStringLiteral("n/a");
    if (event == QLatin1String("UserPromptSubmit")) {
        // Cancels a turn end still in its grace period: with a grace of 500 ms and a prompt 200 ms
        // after the stop, no turn-ended event is sent for the earlier turn.
        stopGraceTimer_.stop();
        pendingTurnFailed_.reset();
        // A held-back stop belongs to the turn that is now over.
        suppressedStop_.reset();
        recordHookEventSpan(*payload, notApplicable);
        // A prompt sent while work is under way is traced but causes no second Working event.
        if (activity_ != PaneToolEvent::Activity::Working) {
            setActivity(PaneToolEvent::Activity::Working);
            recordActivityChanged(QStringLiteral("working"), event);
        }
    } else if (event == QLatin1String("Stop") || event == QLatin1String("StopFailure")) {
        applyStop(*payload);
    } else if (event == QLatin1String("SubagentStop")) {
        // The count stays at zero or above, so a subagent stop without a counted launch cannot
        // cancel out a later launch.
        if (outstandingBackgroundAgents_ > 0)
            --outstandingBackgroundAgents_;
        // At zero the held stop is dropped, not applied, and a later stop line ends the turn.
        // After two launches a Stop is held; the first SubagentStop leaves 1 and restarts the
        // wait, the second reaches 0 and drops the held stop, and the next Stop takes effect.
        if (outstandingBackgroundAgents_ == 0)
            endSubagentSuppression();
        else if (subagentSuppressionTimer_.isActive())
            // Subagents still report: the wait starts again.
            subagentSuppressionTimer_.start();
        recordHookEventSpan(*payload, notApplicable);
    } else if (event == QLatin1String("PreToolUse")) {
        // The hook's matcher is a pattern that also lets other tools' names through.
        if (payload->toolName == QLatin1String("Task") || payload->toolName == QLatin1String("Agent"))
            ++outstandingBackgroundAgents_;
        recordHookEventSpan(*payload, notApplicable);
    } else if (event == QLatin1String("Notification")) {
        recordHookEventSpan(*payload, notApplicable);
    }
}

// Takes both stops fresh from the log and the held one replayed when the wait expires. Either way,
// a stop that arrives when the pane is not working changes nothing.
void ClaudeHookLogTurnTracker::applyStop(const ClaudeActivityPayload& payload)
{
    if (activity_ != PaneToolEvent::Activity::Working) {
        recordHookEventSpan(payload, QStringLiteral("ignored_not_working"));
        return;
    }
    if (outstandingBackgroundAgents_ > 0) {
        // A newer stop replaces the held one, so on expiry the latest decides whether the turn
        // counts as failed. Further stops do not extend a running wait; only a SubagentStop does.
        suppressedStop_ = payload;
        if (!subagentSuppressionTimer_.isActive())
            subagentSuppressionTimer_.start();
        recordHookEventSpan(payload, QStringLiteral("suppressed_background_agents"));
        return;
    }
    setActivity(PaneToolEvent::Activity::Stopped);
    recordActivityChanged(QStringLiteral("stopped"), payload.hookEventName);
    recordHookEventSpan(payload, QStringLiteral("fired"));
    scheduleTurnEnded(payload.hookEventName == QLatin1String("StopFailure"));
}

void ClaudeHookLogTurnTracker::expireSubagentSuppression()
{
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("expired_count"), QString::number(outstandingBackgroundAgents_));
    // Zeroed before the replay, or applyStop() would hold the same stop again and start another
    // wait. The attribute above has to take the old count first.
    outstandingBackgroundAgents_ = 0;
    TracingService::shared().record(QStringLiteral("statusline.hook.subagents_expired"), attributes);
    if (const std::optional<ClaudeActivityPayload> stop = std::exchange(suppressedStop_, std::nullopt))
        applyStop(*stop);
}

void ClaudeHookLogTurnTracker::endSubagentSuppression()
{
    subagentSuppressionTimer_.stop();
    suppressedStop_.reset();
}

void ClaudeHookLogTurnTracker::recordHookEventSpan(const ClaudeActivityPayload& payload,
                                                   const QString& decision) const
{
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("hook_event"), payload.hookEventName);
    attributes.insert(QStringLiteral("notification_type"), hookMemberOrNil(payload.notificationType));
    attributes.insert(QStringLiteral("agent_type"), hookMemberOrNil(payload.agentType));
    // Callers adjust the count before recording, so the first launch is recorded with 1, not 0.
    attributes.insert(QStringLiteral("outstanding_count"), QString::number(outstandingBackgroundAgents_));
    attributes.insert(QStringLiteral("decision"), decision);
    TracingService::shared().record(QStringLiteral("statusline.hook.event"), attributes);
}

void ClaudeHookLogTurnTracker::recordActivityChanged(const QString& state, const QString& hookEvent) const
{
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("state"), state);
    attributes.insert(QStringLiteral("source"), QStringLiteral("claude_hook"));
    attributes.insert(QStringLiteral("hook_event"), hookEvent);
    TracingService::shared().record(QStringLiteral("pane.activity.changed"), attributes);
}

void ClaudeHookLogTurnTracker::scheduleTurnEnded(bool turnFailed)
{
    stopGraceTimer_.stop();
    pendingTurnFailed_.reset();
    if (stopGracePeriod_ > std::chrono::milliseconds::zero()) {
        // Empty means nothing is pending, false a normal end and true a failed one, which is why a
        // plain bool would not do.
        pendingTurnFailed_ = turnFailed;
        stopGraceTimer_.start(stopGracePeriod_);
        return;
    }
    // Without a grace period the report goes out within the same call, right after the change to
    // Stopped.
    reportTurnEnded(turnFailed);
}

void ClaudeHookLogTurnTracker::reportTurnEnded(bool turnFailed)
{
    if (onEvent_)
        onEvent_(PaneToolEvent::turnEnded(Harness::Claude, turnFailed));
}

void ClaudeHookLogTurnTracker::setActivity(PaneToolEvent::Activity activity)
{
    // Stored before the callback, so the tracker already holds the new state while the callback
    // runs.
    activity_ = activity;
    if (onEvent_)
        onEvent_(PaneToolEvent::activityChanged(Harness::Claude, activity));
}

} // namespace zenquil
