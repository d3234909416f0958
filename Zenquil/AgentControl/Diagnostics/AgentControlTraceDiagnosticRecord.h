#pragma once

#include "AgentControl/Diagnostics/AgentControlTraceFileMetadata.h"

#include <QMap>
#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One span line of a trace file, with the file it came from and its attributes redacted.
struct AgentControlTraceDiagnosticRecord {
    AgentControlTraceFileMetadata file;
    QString name;
    QString traceID;
    QString spanID;
    std::optional<QString> parentSpanID; // left out of the JSON when absent
    qint64 startEpochMs = 0;
    qint64 endEpochMs = 0;
    qint64 durationMs = 0;
    QMap<QString, QString> attributes;

    bool operator==(const AgentControlTraceDiagnosticRecord&) const = default;

    void writeJson(JsonWriter& w) const;
    // Every key but "parentSpanID" required.
    static std::optional<AgentControlTraceDiagnosticRecord> fromJson(JsonDecoder& d);
};

} // namespace zenquil
