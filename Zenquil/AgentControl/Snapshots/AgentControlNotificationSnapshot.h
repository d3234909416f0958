#pragma once

#include "Models/NotificationKind.h"
#include "Support/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct PaneNotification;

// One pending notification, copied member for member from the workspace's list.
struct AgentControlNotificationSnapshot {
    QUuid id;
    QUuid paneID;
    QString paneName;
    QUuid tabID;
    QString tabName;
    bool isPriority = false;
    Date timestamp;
    NotificationKind kind = NotificationKind::TerminalBell;
    std::optional<QString> reason;
    std::optional<qint64> prNumber;
    std::optional<QString> prTitle;

    bool operator==(const AgentControlNotificationSnapshot&) const = default;

    static AgentControlNotificationSnapshot from(const PaneNotification& notification);

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlNotificationSnapshot> fromJson(JsonDecoder& d);
    static std::optional<QList<AgentControlNotificationSnapshot>> listFromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    // The bare array the notification list is served as.
    static QByteArray toJson(const QList<AgentControlNotificationSnapshot>& notifications);
};

} // namespace zenquil
