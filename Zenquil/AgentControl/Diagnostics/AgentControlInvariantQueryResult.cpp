#include "AgentControl/Diagnostics/AgentControlInvariantQueryResult.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlInvariantQueryResult> AgentControlInvariantQueryResult::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlInvariantQueryResult r;
    JsonDecoder availability = d.child(u"availability");
    if (d.failed())
        return std::nullopt;
    if (auto decoded = AgentControlDiagnosticAvailability::fromJson(availability))
        r.availability = *decoded;
    else
        return std::nullopt;
    JsonDecoder metadata = d.child(u"metadata");
    if (d.failed())
        return std::nullopt;
    if (auto decoded = AgentControlDiagnosticQueryMetadata::fromJson(metadata))
        r.metadata = std::move(*decoded);
    else
        return std::nullopt;
    r.records = snapshotdecoding::requireRecords<AgentControlInvariantDiagnosticRecord>(d, u"records");
    return snapshotdecoding::finished(d, std::move(r));
}

void AgentControlInvariantQueryResult::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.key("availability");
    availability.writeJson(w);
    w.key("metadata");
    metadata.writeJson(w);
    snapshotencoding::writeRecords(w, "records", records);
    w.endObject();
}

QByteArray AgentControlInvariantQueryResult::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
