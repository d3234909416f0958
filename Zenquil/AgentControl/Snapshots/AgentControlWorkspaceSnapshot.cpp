/*
 * Writes the selection and the tabs as a JSON object and reads them back, leaving each tab to its
 * own writeJson and fromJson.
 */
#include "AgentControl/Snapshots/AgentControlWorkspaceSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlWorkspaceSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.optionalField("activeTabID", activeTabID);
    w.optionalField("activePaneID", activePaneID);
    snapshotencoding::writeRecords(w, "tabs", tabs);
    w.endObject();
}

QByteArray AgentControlWorkspaceSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

std::optional<AgentControlWorkspaceSnapshot> AgentControlWorkspaceSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlWorkspaceSnapshot r;
    // Absence is fine here, but a present string that is not a UUID marks the decoder as failed,
    // so the record is refused rather than read as having no selection.
    r.activeTabID = optionalUuid(d, u"activeTabID");
    r.activePaneID = optionalUuid(d, u"activePaneID");
    r.tabs = requireRecords<AgentControlTabSnapshot>(d, u"tabs");
    return finished(d, std::move(r));
}

} // namespace zenquil
