/*
 * Writes one tab and its nested panes as a JSON object and reads it back under the same keys. The
 * workspace record calls writeJson and fromJson for each of its tabs, while toJson makes a
 * document of a single tab.
 */
#include "AgentControl/Snapshots/AgentControlTabSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlTabSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("name", name);
    w.field("directory", directory);
    w.optionalField("baseBranchOverride", baseBranchOverride);
    w.optionalField("focusedPaneID", focusedPaneID);
    w.field("activity", activity);
    snapshotencoding::writeRecords(w, "panes", panes);
    w.endObject();
}

QByteArray AgentControlTabSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

std::optional<AgentControlTabSnapshot> AgentControlTabSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlTabSnapshot r;
    // A failed read leaves an empty value in r, such as a null id, and the reading goes on.
    // finished then drops the whole record, so no half-read tab gets out.
    r.id = requireUuid(d, u"id");
    r.name = d.requireString(u"name");
    r.directory = d.requireString(u"directory");
    r.baseBranchOverride = d.optionalString(u"baseBranchOverride");
    r.focusedPaneID = optionalUuid(d, u"focusedPaneID");
    r.activity = d.requireString(u"activity");
    r.panes = requireRecords<AgentControlPaneSnapshot>(d, u"panes");
    return finished(d, std::move(r));
}

} // namespace zenquil
