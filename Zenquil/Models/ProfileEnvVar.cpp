/*
 * Reads and writes one environment variable entry of a profile as a JSON object. Both directions
 * share the same four keys, and the value is written even when it is empty because reading
 * requires its key.
 */
#include "Models/ProfileEnvVar.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<ProfileEnvVar> ProfileEnvVar::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    ProfileEnvVar v;
    v.id = d.requireString(u"id");
    v.isEnabled = d.requireBool(u"isEnabled");
    v.value = d.requireString(u"value");
    v.showOnPaneCreate = d.optionalBool(u"showOnPaneCreate").value_or(false);
    // One check covers the four reads above.
    if (d.failed())
        return std::nullopt;
    return v;
}

void ProfileEnvVar::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("isEnabled", isEnabled);
    w.field("value", value);
    w.field("showOnPaneCreate", showOnPaneCreate);
    w.endObject();
}

} // namespace zenquil
