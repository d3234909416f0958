/*
 * Writes a profile's id, name and optional status-line layout as a JSON object, and reads the same
 * keys back.
 */
#include "AgentControl/Snapshots/AgentControlProfileStatusSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlProfileStatusSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("profileID", profileID);
    w.field("profileName", profileName);
    // Leaving the key out is how a profile without its own layout is told apart from one that has
    // a layout, so no default may be written here.
    if (configuration) {
        w.key("configuration");
        configuration->writeJson(w);
    }
    w.endObject();
}

std::optional<AgentControlProfileStatusSnapshot> AgentControlProfileStatusSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlProfileStatusSnapshot r;
    r.profileID = requireUuid(d, u"profileID");
    r.profileName = d.requireString(u"profileName");
    r.configuration = optionalRecord<StatusLineConfig>(d, u"configuration");
    return finished(d, std::move(r));
}

} // namespace zenquil
