/*
 * Converts one invariant violation record to and from a JSON object. Both directions use the same
 * keys, so a key changed in one must be changed in the other. Reading collects the fields in turn
 * on one decoder and leaves the final verdict to snapshotdecoding::finished.
 */
#include "AgentControl/Diagnostics/AgentControlInvariantDiagnosticRecord.h"

#include "AgentControl/Diagnostics/DiagnosticRecordCoding.h"
#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlInvariantDiagnosticRecord::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("invariantID", invariantID);
    w.field("integration", integration);
    // Written as the raw text that severityFromRawValue turns back into the enum in fromJson.
    w.field("severity", Invariant::severityRawValue(severity));
    w.field("description", description);
    w.field("timestamp", timestamp);
    diagnosticrecordcoding::writeTextMap(w, "context", context);
    w.endObject();
}

std::optional<AgentControlInvariantDiagnosticRecord> AgentControlInvariantDiagnosticRecord::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlInvariantDiagnosticRecord r;
    r.id = snapshotdecoding::requireUuid(d, u"id");
    r.invariantID = d.requireString(u"invariantID");
    r.integration = d.requireString(u"integration");
    const QString severity = d.requireString(u"severity");
    // Only a severity text that was really read is judged; after an earlier failure the lookup is
    // skipped, so no "Unknown severity." is raised for a text that never arrived.
    if (d.ok()) {
        if (const auto s = Invariant::severityFromRawValue(severity))
            r.severity = *s;
        else
            d.failCorrupted(u"severity", QStringLiteral("Unknown severity."));
    }
    r.description = d.requireString(u"description");
    // The number is seconds, not milliseconds: 86400 means 2001-01-02T00:00:00Z.
    r.timestamp = Date{d.requireDouble(u"timestamp")};
    r.context = diagnosticrecordcoding::requireTextMap(d, u"context");
    return snapshotdecoding::finished(d, std::move(r));
}

} // namespace zenquil
