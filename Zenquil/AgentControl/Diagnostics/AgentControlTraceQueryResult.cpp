/*
 * Reads and writes the answer to a trace query as one JSON object with four keys, leaving the
 * content of the nested records to their own types. Reading stops early at a bad availability or
 * metadata, and the closing step gets the decoder together with the filled result. Writing and
 * reading must agree on the key names.
 */
#include "AgentControl/Diagnostics/AgentControlTraceQueryResult.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlTraceQueryResult> AgentControlTraceQueryResult::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlTraceQueryResult r;
    auto availability = snapshotdecoding::requireRecord<AgentControlDiagnosticAvailability>(d, u"availability");
    if (!availability)
        return std::nullopt;
    r.availability = std::move(*availability);
    auto metadata = snapshotdecoding::requireRecord<AgentControlDiagnosticQueryMetadata>(d, u"metadata");
    if (!metadata)
        return std::nullopt;
    r.metadata = std::move(*metadata);
    // The two lists come back as plain lists with no empty optional to test, so an empty list here
    // does not tell a failure from no entries; the decoder passed on below does.
    r.files = snapshotdecoding::requireRecords<AgentControlTraceFileMetadata>(d, u"files");
    r.records = snapshotdecoding::requireRecords<AgentControlTraceDiagnosticRecord>(d, u"records");
    return snapshotdecoding::finished(d, std::move(r));
}

void AgentControlTraceQueryResult::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.key("availability");
    availability.writeJson(w);
    w.key("metadata");
    metadata.writeJson(w);
    snapshotencoding::writeRecords(w, "files", files);
    snapshotencoding::writeRecords(w, "records", records);
    w.endObject();
}

QByteArray AgentControlTraceQueryResult::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
