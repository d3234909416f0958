/*
 * Writes and reads the five texts that identify a trace file, in the record's own key spelling. A
 * raw first line of a trace file goes through AgentControlDiagnosticsRouter::traceMetadata
 * instead, which expects the file's spelling.
 */
#include "AgentControl/Diagnostics/AgentControlTraceFileMetadata.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlTraceFileMetadata::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("paneID", paneID);
    w.field("paneName", paneName);
    w.field("tabID", tabID);
    w.field("tabName", tabName);
    w.field("createdAt", createdAt);
    w.endObject();
}

std::optional<AgentControlTraceFileMetadata> AgentControlTraceFileMetadata::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    // Filled with plain texts only: neither the IDs nor the creation time are parsed here.
    AgentControlTraceFileMetadata m;
    m.paneID = d.requireString(u"paneID");
    m.paneName = d.requireString(u"paneName");
    m.tabID = d.requireString(u"tabID");
    m.tabName = d.requireString(u"tabName");
    m.createdAt = d.requireString(u"createdAt");
    return snapshotdecoding::finished(d, std::move(m));
}

} // namespace zenquil
