#pragma once

#include "AgentControl/Diagnostics/AgentControlResolvedDiagnosticQuery.h"

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace zenquil {

// A diagnostic query's window and limit as the caller gave them, each possibly absent.
struct AgentControlDiagnosticQuery {
    std::optional<qint64> sinceEpochMs; // absent: one hour before the end
    std::optional<qint64> untilEpochMs; // absent: now
    std::optional<qint64> limit;        // absent: the call path's default

    bool operator==(const AgentControlDiagnosticQuery&) const = default;

    // Fills the gaps and bounds the limit to 1...maximumLimit. A start later than the end
    // throws MCPException (invalid params). Without a start, an end less than an hour above
    // the lowest 64-bit value starts the window at that lowest value.
    AgentControlResolvedDiagnosticQuery resolved(std::chrono::system_clock::time_point now, qint64 defaultLimit,
                                                 qint64 maximumLimit) const;

    // The instant in epoch milliseconds, truncated toward zero.
    static qint64 epochMilliseconds(std::chrono::system_clock::time_point instant);
};

} // namespace zenquil
