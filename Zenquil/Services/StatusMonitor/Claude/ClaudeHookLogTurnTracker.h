#pragma once

#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Claude/ClaudeActivityPayload.h"
#include "Workspace/PaneToolEvent.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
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

    // Reads the log from its start as it grows.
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

private:
    void readLog(FileSystemEventWatcher::Event event);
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
    std::unique_ptr<FileSystemEventWatcher> watcher_;
    quint64 offset_ = 0;
    QByteArray lineBuffer_;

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
