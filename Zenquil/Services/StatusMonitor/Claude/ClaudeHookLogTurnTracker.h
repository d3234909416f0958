#pragma once

#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Claude/ClaudeActivityPayload.h"
#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"
#include "Workspace/PaneToolEvent.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace zenquil {

// Follows the pane's hook log, one JSON line per hook run, and tells the pane's turns from
// it: a prompt makes the pane work, a stop (once no subagent is outstanding) makes it stop and,
// after a grace period in which no new prompt came, ends the turn. GUI thread only.
class ClaudeHookLogTurnTracker final : public QObject {
    Q_OBJECT
public:
    // onEvent hears the activity changes and turn ends, on the GUI thread.
    ClaudeHookLogTurnTracker(QString hookLogPath, SpanAttributes paneAttributes,
                             std::function<void(const PaneToolEvent&)> onEvent);
    ~ClaudeHookLogTurnTracker() override;

    // Reads the log from its start as it grows, one slice per event-loop turn.
    void start();
    // Ends the watching and every pending wait; nothing is reported after it.
    void stop();

    // How long a stop waits for a new prompt before the turn is told to have ended.
    void setStopGracePeriod(std::chrono::milliseconds period) { stopGracePeriod_ = period; }
    // How long a stop held back for subagents waits for a subagent stop before the count is
    // given up (a denied or failed subagent call never reports one).
    void setSubagentSuppressionTimeout(std::chrono::milliseconds timeout);
    // Subagent starts not yet matched by a subagent stop.
    int outstandingBackgroundAgents() const { return outstandingBackgroundAgents_; }
    // The log's reader, for its offset and its unfinished line.
    const AgentFileReader& reader() const { return file_.reader(); }

private:
    void readLog();
    void applyLine(const QByteArray& line);
    void applyStop(const ClaudeActivityPayload& payload);
    void setActivity(PaneToolEvent::Activity activity);
    void expireSubagentSuppression();
    void endSubagentSuppression();
    void recordHookEventSpan(const ClaudeActivityPayload& payload, const QString& decision) const;
    void recordActivityChanged(const QString& state, const QString& hookEvent) const;
    void scheduleTurnEnded(bool turnFailed);
    void reportTurnEnded(bool turnFailed);

    QString path_;
    SpanAttributes paneAttributes_;
    std::function<void(const PaneToolEvent&)> onEvent_;
    ClaudePaneFile file_;
    // The next slice of a log that holds more than one.
    QTimer nextSlice_;
    // The reader went over to a new or cut log since the watcher's last event.
    bool readerRestarted_ = false;

    PaneToolEvent::Activity activity_ = PaneToolEvent::Activity::Unknown;
    int outstandingBackgroundAgents_ = 0;
    // A stop held back for subagents, applied after all when the wait for them runs out.
    std::optional<ClaudeActivityPayload> suppressedStop_;
    std::chrono::milliseconds stopGracePeriod_{1800};
    std::optional<bool> pendingTurnFailed_;
    // Single-shot; a newer event restarts them.
    QTimer stopGraceTimer_;
    QTimer subagentSuppressionTimer_;
    bool stopped_ = false;
};

} // namespace zenquil
