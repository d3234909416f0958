/*
 * Writes one pane's cleanup outcome as a JSON object, with the error member going through
 * optionalField().
 */
#include "AgentControl/Router/AgentControlCleanupResult.h"

#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlCleanupResult::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("paneID", paneID);
    w.field("status", status);
    w.optionalField("error", error);
    w.endObject();
}

} // namespace zenquil
