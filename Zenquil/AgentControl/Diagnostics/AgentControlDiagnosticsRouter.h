#pragma once

#include "AgentControl/Diagnostics/AgentControlDebugModeResult.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticAvailability.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticFileInfo.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticQueryMetadata.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticSummary.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouting.h"
#include "AgentControl/Diagnostics/AgentControlInvariantQueryArguments.h"
#include "AgentControl/Diagnostics/AgentControlInvariantQueryResult.h"
#include "AgentControl/Diagnostics/AgentControlLogQueryArguments.h"
#include "AgentControl/Diagnostics/AgentControlLogQueryResult.h"
#include "AgentControl/Diagnostics/AgentControlTraceQueryArguments.h"
#include "AgentControl/Diagnostics/AgentControlTraceQueryResult.h"
#include "AgentControl/Diagnostics/AgentControlUnifiedLogDiagnosticRecord.h"
#include "AgentControl/Diagnostics/AgentControlInvariantDiagnosticRecord.h"
#include "AgentControl/Diagnostics/AgentControlResolvedDiagnosticQuery.h"
#include "AgentControl/Diagnostics/AgentControlTraceDiagnosticRecord.h"
#include "AgentControl/Diagnostics/AgentControlTraceFileMetadata.h"
#include "AgentControl/Diagnostics/DiagnosticFileReadResult.h"
#include "AgentControl/Tokens/AgentControlSource.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace zenquil {

class AppSettings;
class AppState;
struct InvariantViolation;

// The diagnostics side of Agent Control over the workspace and the settings: the four
// diagnostics tools and resources, the summary, Debug Mode, and the readers of the trace
// files, the invariant log and the application log. GUI thread only. The readers give the
// event loop a turn at fixed points, after a look at the request's cancel token; whoever owns
// the router keeps it alive until its reads have ended. Failures meant for the agent are
// MCPException; a cancelled call or read records its span and leaves with Cancelled.
class AgentControlDiagnosticsRouter final : public AgentControlDiagnosticsRouting {
public:
    static constexpr qint64 kToolDefaultLimit = 100;
    static constexpr qint64 kToolMaximumLimit = 200;
    static constexpr qint64 kResourceDefaultLimit = 20;
    static constexpr qint64 kResourceMaximumLimit = 50;
    // Of the arguments re-encoded as compact JSON text.
    static constexpr qsizetype kMaximumArgumentBytes = 65536;

    AgentControlDiagnosticsRouter(AppState& appState, AppSettings& appSettings);

    AppState& appState() const { return appState_; }
    AppSettings& appSettings() const { return appSettings_; }

    // Summary, traces, invariants, logs.
    QList<MCPResource> resources() const override;
    // The three query tools, then "debug_set_mode".
    QList<AgentControlToolDefinition> tools() const override;

    QCoro::Task<QString> read(AgentControlResourceURI uri, AgentControlSource source,
                              std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                              CancelToken cancel) override;
    QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken cancel) override;

    // Never fails. The bundle fields come from the build's information dictionary.
    AgentControlDiagnosticSummary summary(const AgentControlSource& source) const;
    AgentControlDiagnosticSummary summary(const AgentControlSource& source, const QVariantMap& infoDictionary) const;
    AgentControlDiagnosticAvailability availability() const;
    // "debug-trace.log", then "traces.jsonl".
    static QList<AgentControlDiagnosticFileInfo> legacyFiles();

    // Saves first; a failed save changes nothing and throws the internal error. Then the
    // setting, tracing, the invariant reporter and the span.
    AgentControlDebugModeResult setDebugMode(bool enabled, const AgentControlSource& source);

    // The query steps: limits by call path (a resource query means a resource read), the
    // resolved window, the selector check, the read, the newest `limit` records, the span.
    QCoro::Task<AgentControlTraceQueryResult> traceResult(AgentControlSource source,
                                                          std::optional<AgentControlTraceQueryArguments> arguments,
                                                          std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                                          CancelToken cancel);
    QCoro::Task<AgentControlInvariantQueryResult>
    invariantResult(AgentControlSource source, std::optional<AgentControlInvariantQueryArguments> arguments,
                    std::optional<AgentControlDiagnosticResourceQuery> resourceQuery, CancelToken cancel);
    // Refuses callers below global scope before anything else.
    QCoro::Task<AgentControlLogQueryResult> logResult(AgentControlSource source,
                                                      std::optional<AgentControlLogQueryArguments> arguments,
                                                      std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                                      CancelToken cancel);

    // Malformed selectors are invalid params at every scope; selectors outside the caller's
    // reach are invalid requests.
    void validateSelectors(const std::optional<QString>& tabID, const std::optional<QString>& paneID,
                           const AgentControlSource& source) const;

    // "global scope is required; current scope is pane".
    static QString scopeError(AgentControlScope required, AgentControlScope current);
    static SpanAttributes sourceAttributes(const AgentControlSource& source);

    // The entries of this process's application log within the window and the three filters
    // (an empty set does not restrict), the newest `limit` oldest first. Throws Cancelled only.
    QCoro::Task<DiagnosticFileReadResult<AgentControlUnifiedLogDiagnosticRecord>>
    readLogs(AgentControlResolvedDiagnosticQuery query, QSet<QString> categoryFilter, QSet<QString> levelFilter,
             QSet<QString> eventFilter, CancelToken cancel);
    // The first piece of the message split at U+0020, empty pieces dropped.
    static std::optional<QString> eventName(QStringView message);

    // The spans of every trace file below the traces folder that the caller may see, within
    // the window (judged on the start time), of the given names (none: every name). Keeps the
    // last `limit` matches in reading order, then sorts them by start time, stably. The
    // selectors are texts the caller has already checked. Throws Cancelled only.
    QCoro::Task<DiagnosticFileReadResult<AgentControlTraceDiagnosticRecord>>
    readTraces(AgentControlResolvedDiagnosticQuery query, AgentControlSource source, std::optional<QString> tabID,
               std::optional<QString> paneID, QSet<QString> eventNames, CancelToken cancel);
    // The metadata of a trace file's first line; nothing when it is no metadata line.
    static std::optional<AgentControlTraceFileMetadata> traceMetadata(QStringView line);
    // Judged on the file's metadata alone: the file of pane-less spans is for global callers only.
    static bool traceFileAllowed(const AgentControlTraceFileMetadata& metadata, const AgentControlSource& source,
                                 const std::optional<QString>& tabID, const std::optional<QString>& paneID);

    // The violations of the invariant log the caller may see that match the window and the
    // three filters (an empty set does not restrict), the newest `limit` oldest first.
    // Throws Cancelled only.
    QCoro::Task<DiagnosticFileReadResult<AgentControlInvariantDiagnosticRecord>>
    readInvariants(AgentControlResolvedDiagnosticQuery query, AgentControlSource source, std::optional<QString> tabID,
                   std::optional<QString> paneID, QSet<QString> invariantIDs, QSet<QString> integrations,
                   QSet<QString> severities, CancelToken cancel);
    // Judged on the violation's "pane.id" and "tab.id"; a tab-scope caller on where the pane
    // is in the live workspace now. A violation naming no pane is for global callers only.
    bool invariantAllowed(const InvariantViolation& violation, const AgentControlSource& source,
                          const std::optional<QString>& tabID, const std::optional<QString>& paneID) const;

    // What exists under a legacy file name in the application's folder (the traces folder's
    // parent). Only the file system's record of it is read; the file is never opened.
    static AgentControlDiagnosticFileInfo legacyFileInfo(const QString& fileName);

private:
    // Records the denied span and throws the scope error when the caller is not global.
    void requireGlobal(const QString& name, const AgentControlSource& source) const;
    void recordQuery(const QString& kind, const AgentControlSource& source,
                     const AgentControlDiagnosticQueryMetadata& metadata) const;
    void recordAuthorizationDenied(const QString& name, const AgentControlSource& source) const;
    void recordDiagnosticCancellation(const QString& name, const AgentControlSource& source) const;
    QCoro::Task<MCPToolCallResult> dispatch(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken cancel);
    QCoro::Task<QByteArray> document(AgentControlResourceURI uri, AgentControlSource source,
                                     std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                     CancelToken cancel);

    AppState& appState_;
    AppSettings& appSettings_;
};

} // namespace zenquil
