#include "AgentControl/Snapshots/AgentControlProfileSnapshot.h"

#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlProfileSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("name", name);
    w.field("harness", harnessRawValue(harness));
    w.key("cliOptions");
    w.beginArray();
    for (const AgentControlCLIOptionSnapshot& option : cliOptions)
        option.writeJson(w);
    w.endArray();
    w.key("environment");
    w.beginArray();
    for (const AgentControlEnvironmentSnapshot& variable : environment)
        variable.writeJson(w);
    w.endArray();
    if (statusLineConfig) {
        w.key("statusLineConfig");
        statusLineConfig->writeJson(w);
    }
    w.endObject();
}

QByteArray AgentControlProfileSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

QByteArray AgentControlProfileSnapshot::toJson(const QList<AgentControlProfileSnapshot>& profiles)
{
    JsonWriter w;
    w.beginArray();
    for (const AgentControlProfileSnapshot& profile : profiles)
        profile.writeJson(w);
    w.endArray();
    return w.take();
}

} // namespace zenquil
