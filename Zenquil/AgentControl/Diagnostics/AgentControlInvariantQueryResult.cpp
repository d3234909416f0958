/*
 * Reads and writes the whole answer to an invariant query as one JSON object, handing
 * availability, metadata and each record to their own types.
 */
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
    auto availability = snapshotdecoding::requireRecord<AgentControlDiagnosticAvailability>(d, u"availability");
    // Leaves at once because the optional is dereferenced next; the metadata below is guarded in
    // the same way.
    if (!availability)
        return std::nullopt;
    r.availability = std::move(*availability);
    auto metadata = snapshotdecoding::requireRecord<AgentControlDiagnosticQueryMetadata>(d, u"metadata");
    if (!metadata)
        return std::nullopt;
    r.metadata = std::move(*metadata);
    r.records = snapshotdecoding::requireRecords<AgentControlInvariantDiagnosticRecord>(d, u"records");
    // The records have no guard of their own: a failure while reading them stays on the decoder
    // for finished to settle.
    return snapshotdecoding::finished(d, std::move(r));
}

void AgentControlInvariantQueryResult::writeJson(JsonWriter& w) const
{
    w.beginObject();
    // The key has to be written right before the nested object, which writes only its own braces
    // and fields.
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
