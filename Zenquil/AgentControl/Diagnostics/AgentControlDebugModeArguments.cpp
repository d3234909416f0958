/*
 * Converts the one-flag argument object to and from JSON; decode hands back a value even when
 * reading failed, so the caller must check the decoder first.
 */
#include "AgentControl/Diagnostics/AgentControlDebugModeArguments.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

AgentControlDebugModeArguments AgentControlDebugModeArguments::decode(JsonDecoder& d)
{
    AgentControlDebugModeArguments r;
    if (!d.requireObject())
        return r;
    r.enabled = d.requireBool(u"enabled");
    return r;
}

void AgentControlDebugModeArguments::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("enabled", enabled);
    w.endObject();
}

} // namespace zenquil
