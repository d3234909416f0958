/*
 * Reads and writes the window and limit of a query that has been resolved, with no defaults filled
 * in and no comparison of the two ends.
 */
#include "AgentControl/Diagnostics/AgentControlResolvedDiagnosticQuery.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlResolvedDiagnosticQuery> AgentControlResolvedDiagnosticQuery::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlResolvedDiagnosticQuery r;
    r.sinceEpochMs = d.requireInt(u"sinceEpochMs");
    r.untilEpochMs = d.requireInt(u"untilEpochMs");
    r.limit = d.requireInt(u"limit");
    // One check after all three reads is enough because a failure stays on the decoder; a
    // half-filled query is never returned.
    if (d.failed())
        return std::nullopt;
    return r;
}

void AgentControlResolvedDiagnosticQuery::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("sinceEpochMs", sinceEpochMs);
    w.field("untilEpochMs", untilEpochMs);
    w.field("limit", limit);
    w.endObject();
}

QByteArray AgentControlResolvedDiagnosticQuery::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
