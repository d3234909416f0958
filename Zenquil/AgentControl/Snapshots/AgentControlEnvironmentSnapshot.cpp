/*
 * Converts the state of a profile's environment variable to JSON and back, with four required
 * keys.
 */
#include "AgentControl/Snapshots/AgentControlEnvironmentSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

// The variable's value must stay out of this object. isConfigured is the only hint of it, so a
// variable with an empty stored value is written with false.
void AgentControlEnvironmentSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("isEnabled", isEnabled);
    w.field("showOnPaneCreate", showOnPaneCreate);
    w.field("isConfigured", isConfigured);
    w.endObject();
}

std::optional<AgentControlEnvironmentSnapshot> AgentControlEnvironmentSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlEnvironmentSnapshot r;
    r.id = d.requireString(u"id");
    r.isEnabled = d.requireBool(u"isEnabled");
    r.showOnPaneCreate = d.requireBool(u"showOnPaneCreate");
    r.isConfigured = d.requireBool(u"isConfigured");
    return finished(d, std::move(r));
}

} // namespace zenquil
