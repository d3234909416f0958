/*
 * Writes an agent tool's catalogue, with its options and variables as nested arrays, and reads it
 * back. Each nested record has its own JSON form, so a change to one of those types changes this
 * output too. Catalogues travel singly or as a list, and both forms rest on the same writeJson and
 * fromJson.
 */
#include "AgentControl/Snapshots/AgentControlHarnessSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlHarnessSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    // The enum is written as its raw value, which requireRawValue turns back into a Harness.
    // Changing a raw value therefore breaks the reading of JSON written earlier.
    w.field("harness", harnessRawValue(harness));
    w.field("displayName", displayName);
    w.field("isEnabled", isEnabled);
    snapshotencoding::writeRecords(w, "cliOptions", cliOptions);
    snapshotencoding::writeRecords(w, "environment", environment);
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
    return snapshotencoding::recordArray(harnesses);
}

std::optional<AgentControlHarnessSnapshot> AgentControlHarnessSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlHarnessSnapshot r;
    // The member defaults to Claude, so after a failed read r may still name a tool that the input
    // never did. Only the result of finished may be used.
    r.harness = requireRawValue<Harness>(d, u"harness");
    r.displayName = d.requireString(u"displayName");
    r.isEnabled = d.requireBool(u"isEnabled");
    // Nested records are read with the same decoder as the outer object, so the check at the end
    // covers one shared decoder.
    r.cliOptions = requireRecords<AgentControlCLIOptionSnapshot>(d, u"cliOptions");
    r.environment = requireRecords<AgentControlEnvironmentCatalogSnapshot>(d, u"environment");
    return finished(d, std::move(r));
}

std::optional<QList<AgentControlHarnessSnapshot>> AgentControlHarnessSnapshot::listFromJson(JsonDecoder& d)
{
    return snapshotdecoding::recordList<AgentControlHarnessSnapshot>(d);
}

} // namespace zenquil
