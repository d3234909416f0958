#include "AgentControl/Snapshots/AgentControlTabSnapshot.h"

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
    w.key("panes");
    w.beginArray();
    for (const AgentControlPaneSnapshot& pane : panes)
        pane.writeJson(w);
    w.endArray();
    w.endObject();
}

QByteArray AgentControlTabSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
