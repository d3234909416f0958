#include "AgentControl/Snapshots/AgentControlHarnessSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlHarnessSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("harness", harnessRawValue(harness));
    w.field("displayName", displayName);
    w.field("isEnabled", isEnabled);
    w.key("cliOptions");
    w.beginArray();
    for (const AgentControlCLIOptionSnapshot& option : cliOptions)
        option.writeJson(w);
    w.endArray();
    w.key("environment");
    w.beginArray();
    for (const AgentControlEnvironmentCatalogSnapshot& variable : environment)
        variable.writeJson(w);
    w.endArray();
    w.endObject();
}

QByteArray AgentControlHarnessSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

QByteArray AgentControlHarnessSnapshot::toJson(const QList<AgentControlHarnessSnapshot>& harnesses)
{
    JsonWriter w;
    w.beginArray();
    for (const AgentControlHarnessSnapshot& harness : harnesses)
        harness.writeJson(w);
    w.endArray();
    return w.take();
}

std::optional<AgentControlHarnessSnapshot> AgentControlHarnessSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlHarnessSnapshot r;
    r.harness = requireRawValue<Harness>(d, u"harness");
    r.displayName = d.requireString(u"displayName");
    r.isEnabled = d.requireBool(u"isEnabled");
    r.cliOptions = requireRecords<AgentControlCLIOptionSnapshot>(d, u"cliOptions");
    r.environment = requireRecords<AgentControlEnvironmentCatalogSnapshot>(d, u"environment");
    return finished(d, std::move(r));
}

std::optional<QList<AgentControlHarnessSnapshot>> AgentControlHarnessSnapshot::listFromJson(JsonDecoder& d)
{
    return snapshotdecoding::recordList<AgentControlHarnessSnapshot>(d);
}

} // namespace zenquil
