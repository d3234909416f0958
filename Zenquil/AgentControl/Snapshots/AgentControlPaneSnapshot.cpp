/*
 * Turns one pane record into a JSON object and back. writeJson appends the object to a writer the
 * caller holds, so a pane can sit inside a larger document, while toJson creates its own writer
 * for a document of its own. fromJson reads the same key names, so a key renamed or added on one
 * side has to change on the other as well.
 */
#include "AgentControl/Snapshots/AgentControlPaneSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlPaneSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("name", name);
    w.field("harness", harnessRawValue(harness));
    w.field("processState", processState);
    w.field("activity", activity);
    w.optionalField("setupState", setupState);
    w.optionalField("worktreePath", worktreePath);
    w.field("worktreeIsManaged", worktreeIsManaged);
    w.optionalField("profileID", profileID);
    w.optionalField("profileName", profileName);
    w.field("extraArgs", extraArgs);
    w.field("agentControlInjectionEnabled", agentControlInjectionEnabled);
    // The key goes out only together with its value, since a key left without one would break the
    // JSON. An absent member therefore leaves no trace in the object.
    if (statusData) {
        w.key("statusData");
        statusData->writeJson(w);
    }
    if (statusLineConfig) {
        w.key("statusLineConfig");
        statusLineConfig->writeJson(w);
    }
    w.endObject();
}

QByteArray AgentControlPaneSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

std::optional<AgentControlPaneSnapshot> AgentControlPaneSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlPaneSnapshot r;
    // The reads are not checked one by one. The record is filled to the end, and finished settles
    // the result from the decoder and the record together.
    r.id = requireUuid(d, u"id");
    r.name = d.requireString(u"name");
    r.harness = requireRawValue<Harness>(d, u"harness");
    r.processState = d.requireString(u"processState");
    r.activity = d.requireString(u"activity");
    r.setupState = d.optionalString(u"setupState");
    r.worktreePath = d.optionalString(u"worktreePath");
    r.worktreeIsManaged = d.requireBool(u"worktreeIsManaged");
    r.profileID = optionalUuid(d, u"profileID");
    r.profileName = d.optionalString(u"profileName");
    r.extraArgs = requireStrings(d, u"extraArgs");
    r.agentControlInjectionEnabled = d.requireBool(u"agentControlInjectionEnabled");
    r.statusData = optionalRecord<StatusLineData>(d, u"statusData");
    r.statusLineConfig = optionalRecord<StatusLineConfig>(d, u"statusLineConfig");
    return finished(d, std::move(r));
}

} // namespace zenquil
