#pragma once

#include "ZenquilMCPBridgeCore/MCPError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zenquil {

// One JSON-RPC message of an MCP POST body, classified by its members.
struct MCPJSONRPCMessage {
    enum class Kind {
        Request,      // "method" and "id"
        Notification, // "method", no "id"
        Response,     // "result" or "error", and "id"
    };

    Kind kind = Kind::Request;
    QString method;
    // A string or a number; undefined for a notification.
    QJsonValue id;
    // Undefined when the message has none.
    QJsonValue params;

    // Nothing when the object is none of the three kinds (an id that is neither a string nor
    // a number, a method that is not a string, …).
    static std::optional<MCPJSONRPCMessage> classify(const QJsonObject& object);

    // The id's compact JSON text: the key of a request in flight (1 and "1" differ).
    QByteArray idText() const;

    // {"jsonrpc":"2.0","id":…,"result":<result>}; the result is JSON text of our own writer.
    static QByteArray resultResponse(const QJsonValue& id, const QByteArray& result);
    // {"jsonrpc":"2.0","id":…,"error":{"code":C,"message":M,"data":{"detail":D}}}
    static QByteArray errorResponse(const QJsonValue& id, const MCPError& error);
};

} // namespace zenquil
