/*
 * Converts one trace span record to and from a JSON object, with the metadata of its file nested
 * under "file". Both directions must keep the same keys.
 */
#include "AgentControl/Diagnostics/AgentControlTraceDiagnosticRecord.h"

#include "AgentControl/Diagnostics/DiagnosticRecordCoding.h"
#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlTraceDiagnosticRecord::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.key("file");
    file.writeJson(w);
    w.field("name", name);
    w.field("traceID", traceID);
    w.field("spanID", spanID);
    w.optionalField("parentSpanID", parentSpanID);
    w.field("startEpochMs", startEpochMs);
    w.field("endEpochMs", endEpochMs);
    // Stored, not derived from the two times: a span from 1000 to 1250 whose line states 240 goes
    // out as 240, since readTraces prefers the written duration.
    w.field("durationMs", durationMs);
    diagnosticrecordcoding::writeTextMap(w, "attributes", attributes);
    w.endObject();
}

std::optional<AgentControlTraceDiagnosticRecord> AgentControlTraceDiagnosticRecord::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlTraceDiagnosticRecord r;
    JsonDecoder fileDecoder = d.child(u"file");
    // The nested metadata is read only while the decoder is still good; otherwise r.file keeps its
    // empty texts.
    if (d.ok()) {
        if (auto metadata = AgentControlTraceFileMetadata::fromJson(fileDecoder))
            r.file = std::move(*metadata);
    }
    r.name = d.requireString(u"name");
    r.traceID = d.requireString(u"traceID");
    r.spanID = d.requireString(u"spanID");
    // The one key that may be missing, matching the optional write above.
    r.parentSpanID = d.optionalString(u"parentSpanID");
    r.startEpochMs = d.requireInt(u"startEpochMs");
    r.endEpochMs = d.requireInt(u"endEpochMs");
    r.durationMs = d.requireInt(u"durationMs");
    r.attributes = diagnosticrecordcoding::requireTextMap(d, u"attributes");
    return snapshotdecoding::finished(d, std::move(r));
}

} // namespace zenquil
