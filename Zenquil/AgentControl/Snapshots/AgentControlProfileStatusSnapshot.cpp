#include "AgentControl/Snapshots/AgentControlProfileStatusSnapshot.h"

#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlProfileStatusSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("profileID", profileID);
    w.field("profileName", profileName);
    if (configuration) {
        w.key("configuration");
        configuration->writeJson(w);
    }
    w.endObject();
}

} // namespace zenquil
