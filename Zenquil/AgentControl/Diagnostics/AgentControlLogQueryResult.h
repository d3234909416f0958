#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticAvailability.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticQueryMetadata.h"
#include "AgentControl/Diagnostics/AgentControlUnifiedLogDiagnosticRecord.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// What the logs tool and resource answer: availability, the query's metadata and the
// records, every key always written.
struct AgentControlLogQueryResult {
    AgentControlDiagnosticAvailability availability;
    AgentControlDiagnosticQueryMetadata metadata;
    QList<AgentControlUnifiedLogDiagnosticRecord> records;

    bool operator==(const AgentControlLogQueryResult&) const = default;

    // Every key required.
    static std::optional<AgentControlLogQueryResult> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
