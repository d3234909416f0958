/*
 * Carries the filters of a trace query between JSON and optional fields, using the same six key
 * names in both directions, so a key renamed on one side must be renamed on the other. Values pass
 * through as sent: no range, and no order between the two times, is checked here.
 */
#include "AgentControl/Diagnostics/AgentControlTraceQueryArguments.h"

#include "AgentControl/Router/AgentControlArgumentReader.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

AgentControlTraceQueryArguments AgentControlTraceQueryArguments::decode(JsonDecoder& d)
{
    AgentControlTraceQueryArguments r;
    // Input that is no object gives the same all-absent value as "{}", so the caller has to ask
    // the decoder to tell the two apart.
    if (!d.requireObject())
        return r;
    r.sinceEpochMs = d.optionalInt(u"sinceEpochMs");
    r.untilEpochMs = d.optionalInt(u"untilEpochMs");
    r.limit = d.optionalInt(u"limit");
    r.tabID = d.optionalString(u"tabID");
    r.paneID = d.optionalString(u"paneID");
    r.eventNames = AgentControlArgumentReader::optionalStrings(d, u"eventNames");
    return r;
}

void AgentControlTraceQueryArguments::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.optionalField("sinceEpochMs", sinceEpochMs);
    w.optionalField("untilEpochMs", untilEpochMs);
    w.optionalField("limit", limit);
    w.optionalField("tabID", tabID);
    w.optionalField("paneID", paneID);
    w.optionalField("eventNames", eventNames);
    w.endObject();
}

QByteArray AgentControlTraceQueryArguments::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
