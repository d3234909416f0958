/*
 * Writes a command-line option as a flat JSON object and reads it back. The two methods mirror
 * each other key by key, so a member added to one must be added to the other under the same name.
 */
#include "AgentControl/Snapshots/AgentControlCLIOptionSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlCLIOptionSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("label", label);
    w.field("description", description);
    w.field("isAvailable", isAvailable);
    w.field("isDefaultEnabled", isDefaultEnabled);
    w.field("isUserAdded", isUserAdded);
    w.field("customIsStringType", customIsStringType);
    w.field("presetValues", presetValues);
    w.field("allowsMultipleValues", allowsMultipleValues);
    // These four are set only for a profile. An unset one differs from a set false or an empty
    // list when snapshots are compared, so it must not be written as a default value.
    w.optionalField("isEnabled", isEnabled);
    w.optionalField("value", value);
    w.optionalField("values", values);
    w.optionalField("showOnPaneCreate", showOnPaneCreate);
    w.endObject();
}

std::optional<AgentControlCLIOptionSnapshot> AgentControlCLIOptionSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    // The results of the single reads are not checked here. The record is filled to the end, and
    // finished then decides from the decoder whether it is handed out, so never return r directly.
    AgentControlCLIOptionSnapshot r;
    r.id = d.requireString(u"id");
    r.label = d.requireString(u"label");
    r.description = d.requireString(u"description");
    r.isAvailable = d.requireBool(u"isAvailable");
    r.isDefaultEnabled = d.requireBool(u"isDefaultEnabled");
    r.isUserAdded = d.requireBool(u"isUserAdded");
    r.customIsStringType = d.requireBool(u"customIsStringType");
    r.presetValues = requireStrings(d, u"presetValues");
    r.allowsMultipleValues = d.requireBool(u"allowsMultipleValues");
    r.isEnabled = d.optionalBool(u"isEnabled");
    r.value = d.optionalString(u"value");
    r.values = optionalStrings(d, u"values");
    r.showOnPaneCreate = d.optionalBool(u"showOnPaneCreate");
    return finished(d, std::move(r));
}

} // namespace zenquil
