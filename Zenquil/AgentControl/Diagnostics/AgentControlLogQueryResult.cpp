/*
 * Reads and writes the whole answer to a log query as one JSON object, in the order availability,
 * metadata, records, with each part coded by its own type.
 */
#include "AgentControl/Diagnostics/AgentControlLogQueryResult.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlLogQueryResult> AgentControlLogQueryResult::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlLogQueryResult r;
    auto availability = snapshotdecoding::requireRecord<AgentControlDiagnosticAvailability>(d, u"availability");
    // An absent availability ends the reading here, before the dereference below; metadata follows
    // the same rule.
    if (!availability)
        return std::nullopt;
    r.availability = std::move(*availability);
    auto metadata = snapshotdecoding::requireRecord<AgentControlDiagnosticQueryMetadata>(d, u"metadata");
    if (!metadata)
        return std::nullopt;
    r.metadata = std::move(*metadata);
    // Returned as a plain list, not an optional, so failure here shows only on the decoder, which
    // finished receives together with the result.
    r.records = snapshotdecoding::requireRecords<AgentControlUnifiedLogDiagnosticRecord>(d, u"records");
    return snapshotdecoding::finished(d, std::move(r));
}

void AgentControlLogQueryResult::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.key("availability");
    availability.writeJson(w);
    w.key("metadata");
    metadata.writeJson(w);
    // Writes key and list in one call, so no w.key comes before it as it does for the two nested
    // objects.
    snapshotencoding::writeRecords(w, "records", records);
    w.endObject();
}

QByteArray AgentControlLogQueryResult::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
