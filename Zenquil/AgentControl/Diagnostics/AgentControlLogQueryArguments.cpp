/*
 * Reads the optional arguments of a log query from JSON and writes them back under the same six
 * keys. The three lists are kept as plain texts; no category or level name is checked here.
 */
#include "AgentControl/Diagnostics/AgentControlLogQueryArguments.h"

#include "AgentControl/Router/AgentControlArgumentReader.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

AgentControlLogQueryArguments AgentControlLogQueryArguments::decode(JsonDecoder& d)
{
    AgentControlLogQueryArguments r;
    // Gives back a value with every member absent, the same as for an empty object; only the
    // decoder tells the two apart.
    if (!d.requireObject())
        return r;
    r.sinceEpochMs = d.optionalInt(u"sinceEpochMs");
    r.untilEpochMs = d.optionalInt(u"untilEpochMs");
    r.limit = d.optionalInt(u"limit");
    r.categories = AgentControlArgumentReader::optionalStrings(d, u"categories");
    r.levels = AgentControlArgumentReader::optionalStrings(d, u"levels");
    r.eventNames = AgentControlArgumentReader::optionalStrings(d, u"eventNames");
    return r;
}

void AgentControlLogQueryArguments::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.optionalField("sinceEpochMs", sinceEpochMs);
    w.optionalField("untilEpochMs", untilEpochMs);
    w.optionalField("limit", limit);
    w.optionalField("categories", categories);
    w.optionalField("levels", levels);
    w.optionalField("eventNames", eventNames);
    w.endObject();
}

// Starts a new writer for each call, so the bytes hold this one object and nothing else.
QByteArray AgentControlLogQueryArguments::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
