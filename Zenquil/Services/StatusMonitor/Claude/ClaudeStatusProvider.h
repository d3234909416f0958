#pragma once

#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Claude/ClaudeActivityPayload.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Workspace/PaneToolEvent.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zenquil {

// The status of one pane running Claude Code. The pane's settings file points Claude Code's
// status line at a file of ours and its hooks at a log and an attention file; this provider
// writes the settings and the hook-log script, follows the three files and counts the
// folder's changed lines. Snapshots carry the decoded status with the line counts and the
// folder's name enforced; turns and stops go to onEvent. GUI thread only.
class ClaudeStatusProvider final : public QObject, public StatusLineDataProvider {
    Q_OBJECT
public:
    using GitLineCounts = std::pair<qint64, qint64>; // added, removed

    // onEvent is called on the GUI thread with the pane's activity changes and turn ends.
    ClaudeStatusProvider(const StatusProviderContext& context, std::function<void(const PaneToolEvent&)> onEvent);
    ~ClaudeStatusProvider() override;

    // Writes the settings and the script, makes the empty files and starts following them.
    void start() override;
    // Ends every watcher and timer and deletes the pane's files. A second stop does nothing.
    void stop() override;
    // The settings file, passed after "--settings".
    PaneLaunchFiles prepareLaunch() override;
    // Claude Code's settings for this pane, built from the tracking setting as stored now.
    void refreshLaunchFiles() override { writeSettingsFile(); }
    bool tracesItself() const override { return true; }
    bool showsRepository() const override { return true; }

    void writeSettingsFile();
    static QJsonObject makeClaudeSettingsDictionaryForTesting(const QString& statusOutputPath,
                                                              const QString& attentionOutputPath,
                                                              const QString& hookLogScriptPath, bool hidePRStatus);

    // Without a usable runtime folder every path stays empty and nothing is written.
    bool hasRuntimeFiles() const { return !filePath_.isEmpty(); }
    const QString& filePath() const { return filePath_; }
    const QString& settingsFilePath() const { return settingsFilePath_; }
    const QString& attentionSignalFilePath() const { return attentionSignalFilePath_; }
    const QString& hookLogFilePath() const { return hookLogFilePath_; }
    const QString& hookLogScriptFilePath() const { return hookLogScriptFilePath_; }

    GitLineCounts cachedGitStats() const { return cachedGitStats_; }
    bool isGitRefreshScheduled() const { return gitDiffTimer_ != nullptr; }
    double stopNotificationGracePeriod() const { return stopNotificationGracePeriod_; }
    void setStopNotificationGracePeriod(double seconds) { stopNotificationGracePeriod_ = seconds; }
    // Subagent starts not yet matched by a subagent stop.
    int outstandingBackgroundAgents() const { return outstandingBackgroundAgents_; }
    // How long a stop held back for subagents waits for a subagent stop before the count is
    // given up (a denied or failed subagent call never reports one).
    void setSubagentSuppressionTimeout(std::chrono::milliseconds timeout) { subagentSuppressionTimeout_ = timeout; }

signals:
    void cachedGitStatsChanged();

private:
    std::unique_ptr<FileSystemEventWatcher> makeFileWatcher(const QString& path, const QString& role,
                                                            bool followsReplacement,
                                                            FileSystemEventWatcher::EventCallback onEvent);
    void writeHookLogScript();
    static QCoro::Task<void> refreshGitStats(QPointer<ClaudeStatusProvider> self, bool checkFreshness);
    void setCachedGitStats(GitLineCounts counts);

    void applyLatestPayload(const QString& reason);
    void checkPayloadFreshness();
    void applyI1Enforcement(StatusLineData& data) const;
    void applyI3Enforcement(StatusLineData& data) const;
    void readHookLog();
    void applyClaudeActivityPayload(const QByteArray& line);
    void applyClaudeStop(const ClaudeActivityPayload& payload);
    void setActivity(PaneToolEvent::Activity activity);
    void expireSubagentSuppression();
    void endSubagentSuppression();
    void recordHookEventSpan(const ClaudeActivityPayload& payload, const QString& decision) const;
    void recordActivityChanged(const QString& state, const QString& hookEvent) const;
    void scheduleClaudeStoppedNotification(bool turnFailed);
    void reportStopped(bool turnFailed);
    void handleAttentionSignal();
    void readAttentionSignal();
    void stopAttentionWatcher();

    SpanAttributes paneAttributes_;
    QString workingDirectory_;
    std::chrono::milliseconds gitRefreshInterval_;
    std::function<void(const PaneToolEvent&)> onEvent_;

    QString filePath_;
    QString settingsFilePath_;
    QString attentionSignalFilePath_;
    QString hookLogFilePath_;
    QString hookLogScriptFilePath_;

    std::unique_ptr<FileSystemEventWatcher> statusWatcher_;
    std::unique_ptr<FileSystemEventWatcher> attentionWatcher_;
    std::unique_ptr<FileSystemEventWatcher> hookLogWatcher_;
    quint64 hookLogOffset_ = 0;
    QByteArray hookLogLineBuffer_;
    // Delayed work: the attention debounce and the stop grace. A newer event restarts them.
    QTimer* attentionDebounceWork_ = nullptr;
    QTimer* pendingStopWork_ = nullptr;
    double stopNotificationGracePeriod_ = 1.8;
    std::optional<size_t> lastAttentionPayloadFingerprint_;
    PaneToolEvent::Activity activity_ = PaneToolEvent::Activity::Unknown;
    int outstandingBackgroundAgents_ = 0;
    // A stop held back for subagents, applied after all when the wait for them runs out.
    std::optional<ClaudeActivityPayload> suppressedStop_;
    QTimer* subagentSuppressionWork_ = nullptr;
    std::chrono::milliseconds subagentSuppressionTimeout_{600000};
    // Nanoseconds since 1970 of the status file when its payload was last applied.
    std::optional<qint64> lastAppliedModificationDate_;
    QTimer* gitDiffTimer_ = nullptr;
    GitLineCounts cachedGitStats_{0, 0};
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace zenquil
