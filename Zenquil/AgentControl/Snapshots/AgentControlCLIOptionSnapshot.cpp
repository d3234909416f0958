#include "AgentControl/Snapshots/AgentControlCLIOptionSnapshot.h"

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
    w.optionalField("isEnabled", isEnabled);
    w.optionalField("value", value);
    w.optionalField("values", values);
    w.optionalField("showOnPaneCreate", showOnPaneCreate);
    w.endObject();
}

} // namespace zenquil
