/*
 * Converts the description of a finished query to and from JSON, nesting the resolved window as an
 * object and the legacy files as a list of records. Reading stops early if the nested window is
 * bad, and otherwise reads the rest before one final check.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticQueryMetadata.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlDiagnosticQueryMetadata> AgentControlDiagnosticQueryMetadata::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlDiagnosticQueryMetadata r;
    std::optional<AgentControlResolvedDiagnosticQuery> resolved =
        snapshotdecoding::requireRecord<AgentControlResolvedDiagnosticQuery>(d, u"query");
    // The value is dereferenced next, so this can't wait for the check at the end.
    if (!resolved)
        return std::nullopt;
    r.query = *resolved;
    r.returnedCount = d.requireInt(u"returnedCount");
    r.limitTruncated = d.requireBool(u"limitTruncated");
    r.sourceTruncated = d.requireBool(u"sourceTruncated");
    r.malformedLines = d.requireInt(u"malformedLines");
    r.legacyFiles = snapshotdecoding::requireRecords<AgentControlDiagnosticFileInfo>(d, u"legacyFiles");
    // Covers the counts, the flags and the file list together; their defaults of 0 and false are
    // also valid values and would hide a failure.
    if (d.failed())
        return std::nullopt;
    return r;
}

void AgentControlDiagnosticQueryMetadata::writeJson(JsonWriter& w) const
{
    w.beginObject();
    // The key must come right before the nested object, which query writes itself.
    w.key("query");
    query.writeJson(w);
    w.field("returnedCount", returnedCount);
    w.field("limitTruncated", limitTruncated);
    w.field("sourceTruncated", sourceTruncated);
    w.field("malformedLines", malformedLines);
    snapshotencoding::writeRecords(w, "legacyFiles", legacyFiles);
    w.endObject();
}

QByteArray AgentControlDiagnosticQueryMetadata::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
