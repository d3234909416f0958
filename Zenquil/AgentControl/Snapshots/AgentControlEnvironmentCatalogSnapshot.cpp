#include "AgentControl/Snapshots/AgentControlEnvironmentCatalogSnapshot.h"

#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlEnvironmentCatalogSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("label", label);
    w.field("description", description);
    w.field("isAvailable", isAvailable);
    w.field("isDefaultEnabled", isDefaultEnabled);
    w.field("isUserAdded", isUserAdded);
    w.field("isAppControlled", isAppControlled);
    w.endObject();
}

} // namespace zenquil
