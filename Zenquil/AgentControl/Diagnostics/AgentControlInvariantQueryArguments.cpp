/*
 * Reads the optional arguments of an invariant query from JSON and writes them back. Both
 * directions share the same eight keys, and toJson is writeJson on a fresh writer. Nothing is
 * defaulted or checked for range here, so an absent limit stays absent.
 */
#include "AgentControl/Diagnostics/AgentControlInvariantQueryArguments.h"

#include "AgentControl/Router/AgentControlArgumentReader.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

AgentControlInvariantQueryArguments AgentControlInvariantQueryArguments::decode(JsonDecoder& d)
{
    AgentControlInvariantQueryArguments r;
    // The returned value then looks just like empty arguments, so the caller has to ask the
    // decoder whether decoding failed before using it.
    if (!d.requireObject())
        return r;
    r.sinceEpochMs = d.optionalInt(u"sinceEpochMs");
    r.untilEpochMs = d.optionalInt(u"untilEpochMs");
    r.limit = d.optionalInt(u"limit");
    r.tabID = d.optionalString(u"tabID");
    r.paneID = d.optionalString(u"paneID");
    r.invariantIDs = AgentControlArgumentReader::optionalStrings(d, u"invariantIDs");
    r.integrations = AgentControlArgumentReader::optionalStrings(d, u"integrations");
    r.severities = AgentControlArgumentReader::optionalStrings(d, u"severities");
    return r;
}

// Leaving absent members out keeps the difference between absent and given: with only a limit of 5
// set, the object holds the single key "limit".
void AgentControlInvariantQueryArguments::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.optionalField("sinceEpochMs", sinceEpochMs);
    w.optionalField("untilEpochMs", untilEpochMs);
    w.optionalField("limit", limit);
    w.optionalField("tabID", tabID);
    w.optionalField("paneID", paneID);
    w.optionalField("invariantIDs", invariantIDs);
    w.optionalField("integrations", integrations);
    w.optionalField("severities", severities);
    w.endObject();
}

QByteArray AgentControlInvariantQueryArguments::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
