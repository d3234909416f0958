/*
 * Codes one log entry to and from a flat JSON object. Reading goes through all five keys without
 * stopping at a bad one, and the closing step receives the decoder along with the record, so a
 * half-filled record must not be used before that step.
 */
#include "AgentControl/Diagnostics/AgentControlUnifiedLogDiagnosticRecord.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlUnifiedLogDiagnosticRecord::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("timestamp", timestamp);
    w.field("subsystem", subsystem);
    w.field("category", category);
    w.field("level", level);
    w.optionalField("eventName", eventName);
    w.endObject();
}

std::optional<AgentControlUnifiedLogDiagnosticRecord> AgentControlUnifiedLogDiagnosticRecord::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlUnifiedLogDiagnosticRecord r;
    // The number goes into the date unconverted, so it has to use the epoch and unit the date type
    // itself uses.
    r.timestamp = Date{d.requireDouble(u"timestamp")};
    r.subsystem = d.requireString(u"subsystem");
    r.category = d.requireString(u"category");
    r.level = d.requireString(u"level");
    r.eventName = d.optionalString(u"eventName");
    return snapshotdecoding::finished(d, std::move(r));
}

} // namespace zenquil
