#include "AgentControl/Snapshots/AgentControlNotificationSnapshot.h"

#include "Models/PaneNotification.h"
#include "Support/JsonWriter.h"

namespace zenquil {

AgentControlNotificationSnapshot AgentControlNotificationSnapshot::from(const PaneNotification& n)
{
    return {n.id, n.paneID, n.paneName, n.tabID, n.tabName, n.isPriority, n.timestamp,
            n.kind, n.reason, n.prNumber, n.prTitle};
}

void AgentControlNotificationSnapshot::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("paneID", paneID);
    w.field("paneName", paneName);
    w.field("tabID", tabID);
    w.field("tabName", tabName);
    w.field("isPriority", isPriority);
    w.field("timestamp", timestamp);
    w.field("kind", notificationKindRawValue(kind));
    w.optionalField("reason", reason);
    w.optionalField("prNumber", prNumber);
    w.optionalField("prTitle", prTitle);
    w.endObject();
}

QByteArray AgentControlNotificationSnapshot::toJson(const QList<AgentControlNotificationSnapshot>& notifications)
{
    JsonWriter w;
    w.beginArray();
    for (const AgentControlNotificationSnapshot& notification : notifications)
        notification.writeJson(w);
    w.endArray();
    return w.take();
}

} // namespace zenquil
