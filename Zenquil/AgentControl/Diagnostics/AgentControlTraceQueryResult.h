#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticAvailability.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticQueryMetadata.h"
#include "AgentControl/Diagnostics/AgentControlTraceDiagnosticRecord.h"
#include "AgentControl/Diagnostics/AgentControlTraceFileMetadata.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// What the traces tool and resource answer: availability, the query's metadata, the files
// read and the records, every key always written.
struct AgentControlTraceQueryResult {
    AgentControlDiagnosticAvailability availability;
    AgentControlDiagnosticQueryMetadata metadata;
    QList<AgentControlTraceFileMetadata> files;
    QList<AgentControlTraceDiagnosticRecord> records;

    bool operator==(const AgentControlTraceQueryResult&) const = default;

    // Every key required.
    static std::optional<AgentControlTraceQueryResult> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
