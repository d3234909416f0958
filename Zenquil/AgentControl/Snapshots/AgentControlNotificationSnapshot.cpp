/*
 * Copies a pane notification into a snapshot, writes it as JSON and reads it back, singly or as a
 * list. The pane and the tab are given by ID and by name, so a reader needs no second lookup to
 * show them. The reason and the two pull request members are optional; the other eight are
 * required when reading.
 */
#include "AgentControl/Snapshots/AgentControlNotificationSnapshot.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "AgentControl/Snapshots/SnapshotEncoding.h"
#include "Models/PaneNotification.h"
#include "Support/JsonWriter.h"

namespace zenquil {

AgentControlNotificationSnapshot AgentControlNotificationSnapshot::from(const PaneNotification& n)
{
    // The values are matched by position, so they must follow the order in which the snapshot
    // declares its members. The pane and tab IDs are both UUIDs, and swapping them would still
    // compile.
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
    // An unset optional is kept apart from an empty string or a zero, so that a notification
    // without a pull request does not come back as one with number 0.
    w.optionalField("reason", reason);
    w.optionalField("prNumber", prNumber);
    w.optionalField("prTitle", prTitle);
    w.endObject();
}

QByteArray AgentControlNotificationSnapshot::toJson(const QList<AgentControlNotificationSnapshot>& notifications)
{
    return snapshotencoding::recordArray(notifications);
}

std::optional<AgentControlNotificationSnapshot> AgentControlNotificationSnapshot::fromJson(JsonDecoder& d)
{
    using namespace snapshotdecoding;
    if (!d.requireObject())
        return std::nullopt;
    AgentControlNotificationSnapshot r;
    r.id = requireUuid(d, u"id");
    r.paneID = requireUuid(d, u"paneID");
    r.paneName = d.requireString(u"paneName");
    r.tabID = requireUuid(d, u"tabID");
    r.tabName = d.requireString(u"tabName");
    r.isPriority = d.requireBool(u"isPriority");
    // The time is read as a plain number and wrapped in a Date with no conversion of unit or
    // epoch, so the number must be on the scale that Date itself uses.
    r.timestamp = Date{d.requireDouble(u"timestamp")};
    r.kind = requireRawValue<NotificationKind>(d, u"kind");
    r.reason = d.optionalString(u"reason");
    r.prNumber = d.optionalInt(u"prNumber");
    r.prTitle = d.optionalString(u"prTitle");
    return finished(d, std::move(r));
}

// Reads the form that the list version of toJson writes: an array of records, with no object
// around it.
std::optional<QList<AgentControlNotificationSnapshot>> AgentControlNotificationSnapshot::listFromJson(JsonDecoder& d)
{
    return snapshotdecoding::recordList<AgentControlNotificationSnapshot>(d);
}

} // namespace zenquil
