#pragma once

#include "AgentControl/Diagnostics/AgentControlInvariantDiagnosticRecord.h"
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

private:
    AppState& appState_;
    AppSettings& appSettings_;
};

} // namespace zenquil
