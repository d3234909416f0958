/*
 * Writes one pane's live status as a JSON object and reads it back under the same key names. The
 * status data is the one part that may be missing; the ids and the two activity fields are written
 * each time and required on reading.
 */
#include "AgentControl/Snapshots/AgentControlPaneStatusSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void AgentControlPaneStatusSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("paneID", paneID);
    w.field("tabID", tabID);
    if (data) {
        w.key("data");
        data->writeJson(w);
    }
    w.field("claudeLifecycle", claudeLifecycle);
    w.field("isOpenCodeWorking", isOpenCodeWorking);
    w.endObject();
}

QByteArray AgentControlPaneStatusSnapshot::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

// Anything but an object is refused before a key is read; later failures are left to finished.
std::optional<AgentControlPaneStatusSnapshot> AgentControlPaneStatusSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlPaneStatusSnapshot r;
    r.paneID = requireUuid(d, u"paneID");
    r.tabID = requireUuid(d, u"tabID");
    r.data = optionalRecord<StatusLineData>(d, u"data");
    r.claudeLifecycle = d.requireString(u"claudeLifecycle");
    r.isOpenCodeWorking = d.requireBool(u"isOpenCodeWorking");
    return finished(d, std::move(r));
}

} // namespace zenquil
