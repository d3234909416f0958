#pragma once

#include "Models/StatusLineData.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Codex/CodexHookSessionRecord.h"
#include "Services/StatusMonitor/Codex/CodexRolloutTailer.h"
#include "Services/StatusMonitor/Codex/CodexStateStore.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"
#include "Support/AgentFileReader.h"
#include "Support/CancelToken.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

// The status of a Codex pane: the tool-agnostic baseline, with model, context window, rate
// limits and version from Codex's own sources. The pane's hook record names the session;
// the state database names its thread and rollout file; the rollout file is followed for
// token counts. A later record of the same pane naming another session (a new conversation
// in the same Codex process) rebinds to that session. Never raises attention. GUI thread only.
class CodexStatusProvider final : public QObject, public StatusLineDataProvider {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds startupRetryInterval{500};
        // How long binding reports its failures, and how long enrichment goes on after binding.
        std::chrono::milliseconds startupTimeout{15000};
        // The clock those two deadlines are measured on; empty: the steady clock.
        std::function<std::chrono::steady_clock::time_point()> clock;
        QString databasePath = CodexStateStore::defaultDatabasePath();
        ToolAgnosticDataProvider::Options baseline;
    };

    explicit CodexStatusProvider(StatusProviderContext context, QObject* parent = nullptr);
    CodexStatusProvider(StatusProviderContext context, Options options, QObject* parent = nullptr);
    ~CodexStatusProvider() override;

    void start() override;
    void stop() override;
    // Writes the pane's hook script and empties its record; the launch passes the script to
    // Codex's hooks and the record's path in ZENQUIL_CODEX_HOOK_RECORD_PATH.
    PaneLaunchFiles prepareLaunch() override;

    const StatusProviderContext& context() const { return context_; }
    const CodexStateStore& stateStore() const { return stateStore_; }
    const std::optional<StatusLineData>& latestHarnessData() const { return latestHarnessData_; }
    const std::optional<StatusLineData>& latestBaselineData() const { return latestBaselineData_; }
    const CodexRolloutTailer* tailer() const { return tailer_.get(); }
    const std::optional<QString>& boundSessionID() const { return boundSessionID_; }

    // The given snapshot's model, context window, rate limits and version over `base`'s.
    static StatusLineData overlay(StatusLineData base, const StatusLineData& codex);

private:
    using Clock = std::chrono::steady_clock;

    static QCoro::Task<void> bindCodexSession(QPointer<CodexStatusProvider> self, CancelToken token);
    static QCoro::Task<void> bindRecord(QPointer<CodexStatusProvider> self, CancelToken token,
                                        CodexHookSessionRecord record, int attempt, bool late, bool rebound);
    static QCoro::Task<void> startBoundTailerOrEnrichment(QPointer<CodexStatusProvider> self, CancelToken token,
                                                          CodexHookSessionRecord record, Clock::time_point deadline);
    QCoro::Task<bool> sleepUntilNextRetry(CancelToken token, std::optional<Clock::time_point> deadline) const;
    // A copy of the clock, for a coroutine that may outlive this provider.
    std::function<Clock::time_point()> clock() const;
    Clock::time_point now() const;

    std::optional<CodexHookSessionRecord> readRecord();
    bool belongsToPane(const CodexHookSessionRecord& record) const;
    void applyThread(const CodexThreadState& thread, const std::optional<QString>& rolloutPath);
    void startTailer(const QString& path);
    void handleRolloutUpdate(const StatusLineData& snapshot);
    void watchRecordForNewSessions();
    void checkForNewSession();
    void mergeHarnessData(const StatusLineData& snapshot);
    void emitMerged();
    void trace(const QString& name, const SpanAttributes& attributes = {}) const;
    void traceRetryableSelectionFailure(const QString& reason, const QString& retryReason, int attempt,
                                        const SpanAttributes& extraAttributes) const;

    StatusProviderContext context_;
    Options options_;
    CodexStateStore stateStore_;
    // The hook record, in the pane's private folder; absent without a record path.
    std::optional<AgentFileReader> recordReader_;
    std::unique_ptr<ToolAgnosticDataProvider> baseline_;
    std::unique_ptr<CodexRolloutTailer> tailer_;
    std::unique_ptr<FileSystemEventWatcher> recordWatcher_;
    CancelToken stateTask_;
    std::optional<QString> boundSessionID_;
    std::optional<StatusLineData> latestHarnessData_;
    std::optional<StatusLineData> latestBaselineData_;
    bool stopped_ = false;
};

} // namespace zenquil
