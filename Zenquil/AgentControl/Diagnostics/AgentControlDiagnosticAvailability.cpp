/*
 * Carries the diagnostic flags to and from JSON. Reading either yields a record with every flag
 * present or nothing at all; writing emits the same keys that reading requires, so a new flag has
 * to be added to both sides under one name or the output no longer reads back.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticAvailability.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlDiagnosticAvailability> AgentControlDiagnosticAvailability::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlDiagnosticAvailability r;
    r.debugModeEnabled = d.requireBool(u"debugModeEnabled");
    r.tracesReadable = d.requireBool(u"tracesReadable");
    r.invariantsReadable = d.requireBool(u"invariantsReadable");
    r.tracesCapturing = d.requireBool(u"tracesCapturing");
    r.invariantsCapturing = d.requireBool(u"invariantsCapturing");
    r.unifiedLogsAlwaysOn = d.requireBool(u"unifiedLogsAlwaysOn");
    r.unscopedRecordsRequireGlobalScope = d.requireBool(u"unscopedRecordsRequireGlobalScope");
    // A single check after the last read covers them all. Without it a missing key would look like
    // a flag that is off, and a half-read record would pass as valid.
    if (d.failed())
        return std::nullopt;
    return r;
}

void AgentControlDiagnosticAvailability::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("debugModeEnabled", debugModeEnabled);
    w.field("tracesReadable", tracesReadable);
    w.field("invariantsReadable", invariantsReadable);
    w.field("tracesCapturing", tracesCapturing);
    w.field("invariantsCapturing", invariantsCapturing);
    w.field("unifiedLogsAlwaysOn", unifiedLogsAlwaysOn);
    w.field("unscopedRecordsRequireGlobalScope", unscopedRecordsRequireGlobalScope);
    w.endObject();
}

QByteArray AgentControlDiagnosticAvailability::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
