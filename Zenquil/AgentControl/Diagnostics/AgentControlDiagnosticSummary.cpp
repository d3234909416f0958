/*
 * Converts the summary document to and from JSON, leaving the nested availability, workspace and
 * file records to convert themselves. Reading goes from the plain fields to the nested records and
 * gives up at the first stage that fails, so a caller gets a whole summary or nothing. Reader and
 * writer share their key names and must change together.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticSummary.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlDiagnosticSummary> AgentControlDiagnosticSummary::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlDiagnosticSummary r;
    r.appMode = d.requireString(u"appMode");
    r.bundleIdentifier = d.requireString(u"bundleIdentifier");
    r.shortVersion = d.requireString(u"shortVersion");
    r.buildVersion = d.requireString(u"buildVersion");
    r.currentScope = snapshotdecoding::requireRawValue<AgentControlScope>(d, u"currentScope");
    r.globalOnlyResources = snapshotdecoding::requireStrings(d, u"globalOnlyResources");
    r.globalOnlyTools = snapshotdecoding::requireStrings(d, u"globalOnlyTools");
    // Ends the reading before the nested records if any plain field, the scope or either list was
    // bad.
    if (d.failed())
        return std::nullopt;
    auto availability = snapshotdecoding::requireRecord<AgentControlDiagnosticAvailability>(d, u"availability");
    // Each nested record is tested before it is moved out, because dereferencing an empty optional
    // is undefined.
    if (!availability)
        return std::nullopt;
    r.availability = std::move(*availability);
    auto workspace = snapshotdecoding::requireRecord<AgentControlWorkspaceSnapshot>(d, u"workspace");
    if (!workspace)
        return std::nullopt;
    r.workspace = std::move(*workspace);
    r.legacyFiles = snapshotdecoding::requireRecords<AgentControlDiagnosticFileInfo>(d, u"legacyFiles");
    // The file list has had no check of its own yet, so the decoder is passed on with the record.
    return snapshotdecoding::finished(d, std::move(r));
}

void AgentControlDiagnosticSummary::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("appMode", appMode);
    w.field("bundleIdentifier", bundleIdentifier);
    w.field("shortVersion", shortVersion);
    w.field("buildVersion", buildVersion);
    // Written as the raw value, the form that requireRawValue reads back.
    w.field("currentScope", agentControlScopeRawValue(currentScope));
    w.field("globalOnlyResources", globalOnlyResources);
    w.field("globalOnlyTools", globalOnlyTools);
    w.key("availability");
    availability.writeJson(w);
    w.key("workspace");
    workspace.writeJson(w);
    snapshotencoding::writeRecords(w, "legacyFiles", legacyFiles);
    w.endObject();
}

QByteArray AgentControlDiagnosticSummary::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
