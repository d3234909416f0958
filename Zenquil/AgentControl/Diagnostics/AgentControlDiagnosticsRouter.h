#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticFileInfo.h"
#include "AgentControl/Diagnostics/AgentControlInvariantDiagnosticRecord.h"
#include "AgentControl/Diagnostics/AgentControlResolvedDiagnosticQuery.h"
#include "AgentControl/Diagnostics/AgentControlTraceDiagnosticRecord.h"
#include "AgentControl/Diagnostics/AgentControlTraceFileMetadata.h"
#include "AgentControl/Diagnostics/DiagnosticFileReadResult.h"
#include "AgentControl/Tokens/AgentControlSource.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

class AppSettings;
class AppState;
struct InvariantViolation;

// The diagnostics side of Agent Control over the workspace and the settings: the readers of
// the trace files and the invariant log, and the steps they share. GUI thread only. The
// readers give the event loop a turn at fixed points, after a look at the request's cancel
// token; whoever owns the router keeps it alive until its reads have ended.
class AgentControlDiagnosticsRouter final {
public:
    AgentControlDiagnosticsRouter(AppState& appState, AppSettings& appSettings);

    AppState& appState() const { return appState_; }
    AppSettings& appSettings() const { return appSettings_; }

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

    // Bounded reading of one diagnostics file: the whole file up to kWholeFileBytes, else its
    // first kHeadBytes, a line feed and its last kTailBytes. Invalid UTF-8 becomes U+FFFD.
    // Nothing when the file cannot be opened (links are not followed), is not a regular file,
    // or a read or seek fails. The size is taken from the opened descriptor.
    static constexpr qint64 kWholeFileBytes = 8388608;
    static constexpr qint64 kHeadBytes = 4096;
    static constexpr qint64 kTailBytes = kWholeFileBytes - kHeadBytes;
    static std::optional<QString> boundedUTF8Contents(const QString& path);

    // Split at LF, VT, FF, CR, CR LF (one break), U+0085, U+2028 and U+2029; empty lines are
    // dropped, nothing is trimmed.
    static QStringList splitLines(QStringView text);

    // A JSON number as a signed 64-bit integer, a fraction truncated toward zero. Anything
    // else (missing, a string of digits, not finite, outside the range) gives nothing.
    static std::optional<qint64> integer(const QJsonValue& value);

    // What exists under a legacy file name in the application's folder (the traces folder's
    // parent). Only the file system's record of it is read; the file is never opened.
    static AgentControlDiagnosticFileInfo legacyFileInfo(const QString& fileName);

private:
    AppState& appState_;
    AppSettings& appSettings_;
};

} // namespace zenquil
