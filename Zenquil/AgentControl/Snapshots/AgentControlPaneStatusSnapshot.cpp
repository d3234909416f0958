#include "AgentControl/Snapshots/AgentControlPaneStatusSnapshot.h"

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

} // namespace zenquil
