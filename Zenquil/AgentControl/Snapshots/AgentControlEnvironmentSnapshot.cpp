#include "AgentControl/Snapshots/AgentControlEnvironmentSnapshot.h"

#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlEnvironmentSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("isEnabled", isEnabled);
    w.field("showOnPaneCreate", showOnPaneCreate);
    w.field("isConfigured", isConfigured);
    w.endObject();
}

} // namespace zenquil
