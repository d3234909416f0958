#pragma once

#include "Models/CustomFieldRenderValue.h"
#include "Models/CustomFieldRunOutcome.h"
#include "Models/PullRequest.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Claude/ClaudeActivityPayload.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldScheduler.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Services/StatusMonitor/StatusProviderRegistry.h"
#include "Workspace/PaneLaunchMonitor.h"
#include "Workspace/PaneMonitorParameters.h"
#include "Workspace/PullRequestTracker.h"

#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace zenquil {

// One pane's status watcher. Claude Code panes are read here directly (their status file,
// hook log and attention file, plus a periodic git line count); every other tool gets the
// provider the registry makes for it, whose snapshots become currentData. Every pane with a
// folder follows the pull request of its branch. Made by the tab, started and stopped once
// by the pane; destroying it stops nothing, so the owner calls stop() first. GUI thread only.
class StatusLineMonitor final : public PaneLaunchMonitor, public CustomFieldManualRunner {
    Q_OBJECT
public:
    struct Dependencies {
        StatusProviderRegistry providers = StatusProviderRegistry::standard();
        // Null: the workspace's tracker at the time the monitor is made.
        std::shared_ptr<PullRequestTracker> pullRequests;
        // Empty: the private runtime folder.
        QString runtimeFolder;
        std::chrono::milliseconds gitRefreshInterval{15000};
        // Empty members: the real command runner, event-loop timers and the system clock.
        CustomFieldScheduler::Dependencies customFields;
    };

    using GitLineCounts = std::pair<qint64, qint64>; // added, removed

    explicit StatusLineMonitor(const PaneMonitorParameters& parameters);
    StatusLineMonitor(const PaneMonitorParameters& parameters, Dependencies dependencies);
    ~StatusLineMonitor() override;

    // Whether the tool's monitor works through per-pane files in the runtime folder.
    static bool needsRuntimeFiles(Harness harness);
    // Without a usable runtime folder every per-pane path stays empty and nothing is written.
    bool hasRuntimeFiles() const { return !filePath_.isEmpty(); }

    Harness harness() const override { return harness_; }
    void start() override;
    void stop() override;
    CursorAttentionWatcher* cursorAttentionWatcher() override { return cursorAttentionWatcher_; }

    QString settingsFilePath() const override { return settingsFilePath_; }
    QString codexHookScriptFilePath() const override { return codexHookScriptFilePath_; }
    QString codexHookRecordFilePath() const override { return codexHookRecordFilePath_; }
    void writeCodexHookScript() override;
    // Claude Code's settings for this pane, built from the tracking setting as stored now.
    void writeSettingsFile() override;
    static QJsonObject makeClaudeSettingsDictionaryForTesting(const QString& statusOutputPath,
                                                              const QString& attentionOutputPath,
                                                              const QString& hookLogScriptPath, bool hidePRStatus);
    std::optional<QString> cursorHookDirectoryPath() const override { return cursorHookDirectoryPath_; }

    void setCustomFields(const QList<CustomStatusLineField>& fields) override;
    CustomFieldRunOutcome runCustomFieldNow(const CustomStatusLineField& field) override;
    const CustomFieldScheduler& customFieldScheduler() const { return *customFieldScheduler_; }

    const QUuid& paneID() const { return paneID_; }
    const QString& paneName() const { return paneName_; }
    const QUuid& tabID() const { return tabID_; }
    const QString& tabName() const { return tabName_; }
    const std::optional<QString>& workingDirectory() const { return workingDirectory_; }
    bool isClaude() const { return harness_ == Harness::Claude; }
    const QString& filePath() const { return filePath_; }
    const QString& attentionSignalFilePath() const { return attentionSignalFilePath_; }
    const QString& hookLogFilePath() const { return hookLogFilePath_; }
    const QString& hookLogScriptFilePath() const { return hookLogScriptFilePath_; }
    const std::optional<StatusProviderContext>& providerContext() const { return providerContext_; }
    const QMap<QString, QString>& customFieldEnvironment() const { return customFieldEnvironment_; }
    // The pane's provider; null for Claude Code panes, panes without a folder and tools
    // without a provider.
    StatusLineDataProvider* agnosticProvider() const { return agnosticProvider_.get(); }

    GitLineCounts cachedGitStats() const { return cachedGitStats_; }
    const std::optional<StatusLineData::Repo>& cachedRepoIdentity() const { return cachedRepoIdentity_; }
    const std::optional<QString>& lastKnownPRState() const { return lastKnownPRState_; }
    bool hasFiredResolutionNotification() const { return hasFiredResolutionNotification_; }
    double stopNotificationGracePeriod() const { return stopNotificationGracePeriod_; }
    void setStopNotificationGracePeriod(double seconds) { stopNotificationGracePeriod_ = seconds; }
    // Subagent starts of the Claude pane not yet matched by a subagent stop.
    int outstandingBackgroundAgents() const { return outstandingBackgroundAgents_; }
    // How long a stop held back for subagents waits for a subagent stop before the count is
    // given up (a denied or failed subagent call never reports one).
    void setSubagentSuppressionTimeout(std::chrono::milliseconds timeout) { subagentSuppressionTimeout_ = timeout; }
    bool isGitRefreshScheduled() const { return gitDiffTimer_ != nullptr; }

    // "pane.name", "pane.id", "tab.id", "tab.name".
    SpanAttributes paneAttributes() const;
    // The pane attributes and "provider", the tool's raw value.
    SpanAttributes providerAttributes() const;

signals:
    void cachedGitStatsChanged();
    void cachedRepoIdentityChanged();

private:
    void buildProvider(const StatusProviderRegistry& registry);
    StatusProviderHooks makeProviderHooks();
    void applyProviderSnapshot(const StatusLineData& snapshot);
    void handleProviderAttention(const PaneAttentionEvent& event);

    void startClaude();
    void subscribeToPullRequests();
    void handlePRData(const std::optional<PullRequest>& pr);
    void checkForPRResolutionTransition(const std::optional<PullRequest>& pr);
    void startRepoIdentityFetch(const QString& cwd);
    static QCoro::Task<void> fetchRepoIdentityInto(QPointer<StatusLineMonitor> self, QString cwd);
    static QCoro::Task<void> refreshGitStats(QPointer<StatusLineMonitor> self, bool checkFreshness);
    void setCachedGitStats(GitLineCounts counts);

    std::unique_ptr<FileSystemEventWatcher> makeFileWatcher(const QString& path, const QString& role,
                                                            bool followsReplacement,
                                                            FileSystemEventWatcher::EventCallback onEvent);
    // The Claude channel: status payload, hook log and attention file.
    void writeHookLogScript();
    void applyLatestPayload(const QString& reason);
    void checkPayloadFreshness();
    void applyI1Enforcement(StatusLineData& data) const;
    void applyI3Enforcement(StatusLineData& data) const;
    void readHookLog();
    void applyClaudeActivityPayload(const QByteArray& line);
    void applyClaudeStop(const ClaudeActivityPayload& payload);
    void expireSubagentSuppression();
    void endSubagentSuppression();
    void recordHookEventSpan(const ClaudeActivityPayload& payload, const QString& decision) const;
    void recordActivityChanged(const QString& state, const QString& hookEvent) const;
    void scheduleClaudeStoppedNotification(bool turnFailed);
    void handleAttentionSignal();
    void readAttentionSignal();
    void stopAttentionWatcher();

    QUuid paneID_;
    QString paneName_;
    QUuid tabID_;
    QString tabName_;
    std::optional<QString> workingDirectory_;
    Harness harness_;
    QString filePath_;
    QString settingsFilePath_;
    QString attentionSignalFilePath_;
    QString hookLogFilePath_;
    QString hookLogScriptFilePath_;
    QString codexHookRecordFilePath_;
    QString codexHookScriptFilePath_;
    std::optional<StatusProviderContext> providerContext_;
    QMap<QString, QString> customFieldEnvironment_;

    std::shared_ptr<PullRequestTracker> pullRequests_;
    std::chrono::milliseconds gitRefreshInterval_;

    std::unique_ptr<StatusLineDataProvider> agnosticProvider_;
    CursorAttentionWatcher* cursorAttentionWatcher_ = nullptr;
    std::optional<QString> cursorHookDirectoryPath_;

    std::unique_ptr<FileSystemEventWatcher> statusWatcher_;
    std::unique_ptr<FileSystemEventWatcher> attentionWatcher_;
    std::unique_ptr<FileSystemEventWatcher> hookLogWatcher_;
    quint64 hookLogOffset_ = 0;
    QByteArray hookLogLineBuffer_;
    // Delayed work: the attention debounce and the Claude stop grace. A newer event restarts them.
    QTimer* attentionDebounceWork_ = nullptr;
    QTimer* pendingStopWork_ = nullptr;
    double stopNotificationGracePeriod_ = 1.8;
    std::optional<size_t> lastAttentionPayloadFingerprint_;
    int outstandingBackgroundAgents_ = 0;
    // A stop held back for subagents, applied after all when the wait for them runs out.
    std::optional<ClaudeActivityPayload> suppressedStop_;
    QTimer* subagentSuppressionWork_ = nullptr;
    std::chrono::milliseconds subagentSuppressionTimeout_{600000};
    // Nanoseconds since 1970 of the status file when its payload was last applied.
    std::optional<qint64> lastAppliedModificationDate_;
    QTimer* gitDiffTimer_ = nullptr;
    GitLineCounts cachedGitStats_{0, 0};
    std::optional<StatusLineData::Repo> cachedRepoIdentity_;
    QMap<QString, CustomFieldRenderValue> cachedCustomFieldValues_;

    std::optional<QString> lastKnownPRState_;
    std::optional<qint64> lastKnownPRNumber_;
    bool hasFiredResolutionNotification_ = false;

    bool started_ = false;
    bool stopped_ = false;

    // Last: it holds the value cache above and the monitor itself.
    std::unique_ptr<CustomFieldScheduler> customFieldScheduler_;
};

} // namespace zenquil
