#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeFrame.h"

#include "Support/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <vector>

namespace zenquil {

BridgeFrame::Kind BridgeFrame::classify(const QByteArray& message)
{
    const std::optional<QJsonValue> parsed = JsonReader::parse(message);
    if (!parsed)
        return Kind::Unreadable;
    std::vector<QJsonObject> messages;
    if (parsed->isObject()) {
        messages.push_back(parsed->toObject());
    } else if (parsed->isArray()) {
        for (const QJsonValue& element : parsed->toArray()) {
            if (!element.isObject())
                return Kind::Notification;
            messages.push_back(element.toObject());
        }
    } else {
        return Kind::Notification;
    }
    if (messages.empty())
        return Kind::Notification;
    bool allHaveIds = true;
    for (const QJsonObject& object : messages) {
        const auto method = object.constFind(QLatin1String("method"));
        if (method == object.constEnd())
            return Kind::Response;
        // Cancellations must not queue behind the requests they cancel.
        if (method->isString() && method->toString() == QLatin1String("notifications/cancelled"))
            return Kind::Response;
        if (!object.contains(QLatin1String("id")))
            allHaveIds = false;
    }
    return allHaveIds ? Kind::Request : Kind::Notification;
}

} // namespace zenquil
