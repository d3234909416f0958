#include "AgentControl/Snapshots/AgentControlPaneSnapshot.h"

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

} // namespace zenquil
