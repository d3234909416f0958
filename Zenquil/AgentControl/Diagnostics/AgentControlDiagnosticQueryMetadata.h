#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticFileInfo.h"
#include "AgentControl/Diagnostics/AgentControlResolvedDiagnosticQuery.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// What every diagnostic query result says about how it was produced.
struct AgentControlDiagnosticQueryMetadata {
    AgentControlResolvedDiagnosticQuery query;
    qint64 returnedCount = 0;
    bool limitTruncated = false;  // matching records were left out because of the limit
    bool sourceTruncated = false; // the reader saw only part of its source; never for logs
    qint64 malformedLines = 0;    // undecodable source lines skipped; always 0 for logs
    QList<AgentControlDiagnosticFileInfo> legacyFiles;

    bool operator==(const AgentControlDiagnosticQueryMetadata&) const = default;

    static std::optional<AgentControlDiagnosticQueryMetadata> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
