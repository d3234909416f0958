/*
 * Decodes the one required string of an acknowledge call and leaves its UUID check to the tool.
 */
#pragma once

#include "Support/JsonDecoder.h"

#include <QString>

namespace zenquil {

// "notifications_acknowledge"
struct AgentControlNotificationAckArguments {
    QString notificationID;

    static AgentControlNotificationAckArguments decode(JsonDecoder& d) { return {d.requireString(u"notificationID")}; }
};

} // namespace zenquil
