/*
 * Turns the status line snapshot into a JSON object and back. writeJson appends to the writer it
 * is given, so the object can sit inside a larger document, and toJson runs it on a fresh writer
 * for a standalone one. fromJson reads the same keys.
 */
#include "AgentControl/Snapshots/AgentControlStatusLineSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlStatusLineSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    // An absent global layout leaves its key out, whereas empty lists are still written as empty
    // arrays, because fromJson requires both of them.
    if (globalConfiguration) {
        w.key("globalConfiguration");
        globalConfiguration->writeJson(w);
    }
    snapshotencoding::writeRecords(w, "profileConfigurations", profileConfigurations);
    snapshotencoding::writeRecords(w, "panes", panes);
    w.endObject();
}

QByteArray AgentControlStatusLineSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

std::optional<AgentControlStatusLineSnapshot> AgentControlStatusLineSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlStatusLineSnapshot r;
    r.globalConfiguration = optionalRecord<StatusLineConfig>(d, u"globalConfiguration");
    r.profileConfigurations = requireRecords<AgentControlProfileStatusSnapshot>(d, u"profileConfigurations");
    r.panes = requireRecords<AgentControlPaneStatusSnapshot>(d, u"panes");
    return finished(d, std::move(r));
}

} // namespace zenquil
