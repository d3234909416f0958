/*
 * Converts launch profiles to JSON and back, one at a time or as a list. The nested options and
 * variables go through the shared record helpers, which work from each element type's own JSON
 * methods, so this code handles just the profile's own keys. The list forms build on the
 * single-profile form in the same way.
 */
#include "AgentControl/Snapshots/AgentControlProfileSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlProfileSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("name", name);
    w.field("harness", harnessRawValue(harness));
    // Both lists are written without a condition, because fromJson requires their keys: a profile
    // with no options still has to produce the key.
    snapshotencoding::writeRecords(w, "cliOptions", cliOptions);
    snapshotencoding::writeRecords(w, "environment", environment);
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
    return snapshotencoding::recordArray(profiles);
}

std::optional<AgentControlProfileSnapshot> AgentControlProfileSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlProfileSnapshot r;
    r.id = requireUuid(d, u"id");
    r.name = d.requireString(u"name");
    r.harness = requireRawValue<Harness>(d, u"harness");
    r.cliOptions = requireRecords<AgentControlCLIOptionSnapshot>(d, u"cliOptions");
    r.environment = requireRecords<AgentControlEnvironmentSnapshot>(d, u"environment");
    // A missing layout is a valid state and stays empty here; it means the profile has none of its
    // own.
    r.statusLineConfig = optionalRecord<StatusLineConfig>(d, u"statusLineConfig");
    return finished(d, std::move(r));
}

std::optional<QList<AgentControlProfileSnapshot>> AgentControlProfileSnapshot::listFromJson(JsonDecoder& d)
{
    return snapshotdecoding::recordList<AgentControlProfileSnapshot>(d);
}

} // namespace zenquil
