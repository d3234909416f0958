#include "AgentControl/Snapshots/AgentControlWorkspaceSnapshot.h"

#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlWorkspaceSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.optionalField("activeTabID", activeTabID);
    w.optionalField("activePaneID", activePaneID);
    w.key("tabs");
    w.beginArray();
    for (const AgentControlTabSnapshot& tab : tabs)
        tab.writeJson(w);
    w.endArray();
    w.endObject();
}

QByteArray AgentControlWorkspaceSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
