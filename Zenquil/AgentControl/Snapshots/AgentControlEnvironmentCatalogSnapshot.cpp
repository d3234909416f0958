/*
 * Converts a catalogue entry for an environment variable to JSON and back, using the same seven
 * keys in both directions. All of them are required, so there is no partial entry: an object that
 * lacks one is rejected as a whole.
 */
#include "AgentControl/Snapshots/AgentControlEnvironmentCatalogSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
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

std::optional<AgentControlEnvironmentCatalogSnapshot> AgentControlEnvironmentCatalogSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    // The members start out as empty strings and false, which look like valid data. Returning
    // through finished is what keeps a half-read entry from passing as a real one.
    AgentControlEnvironmentCatalogSnapshot r;
    r.id = d.requireString(u"id");
    r.label = d.requireString(u"label");
    r.description = d.requireString(u"description");
    r.isAvailable = d.requireBool(u"isAvailable");
    r.isDefaultEnabled = d.requireBool(u"isDefaultEnabled");
    r.isUserAdded = d.requireBool(u"isUserAdded");
    r.isAppControlled = d.requireBool(u"isAppControlled");
    return finished(d, std::move(r));
}

} // namespace zenquil
