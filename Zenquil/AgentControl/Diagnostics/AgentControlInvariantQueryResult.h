#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticAvailability.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticQueryMetadata.h"
#include "AgentControl/Diagnostics/AgentControlInvariantDiagnosticRecord.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// What the invariants tool and resource answer: availability, the query's metadata and the
// records, every key always written.
struct AgentControlInvariantQueryResult {
    AgentControlDiagnosticAvailability availability;
    AgentControlDiagnosticQueryMetadata metadata;
    QList<AgentControlInvariantDiagnosticRecord> records;

    bool operator==(const AgentControlInvariantQueryResult&) const = default;

    // Every key required.
    static std::optional<AgentControlInvariantQueryResult> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
