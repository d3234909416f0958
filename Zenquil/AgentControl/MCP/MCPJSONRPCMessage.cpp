/*
 * Sorts incoming JSON-RPC objects into requests, notifications and responses, and writes the two
 * kinds of reply. Incoming parameters and ids stay as JSON values, so a reply carries the id with
 * the type it came with.
 */
#include "AgentControl/MCP/MCPJSONRPCMessage.h"

#include "Support/JsonWriter.h"

namespace zenquil {

namespace {

bool isRequestID(const QJsonValue& id)
{
    return id.isString() || id.isDouble();
}

} // namespace

std::optional<MCPJSONRPCMessage> MCPJSONRPCMessage::classify(const QJsonObject& object)
{
    MCPJSONRPCMessage message;
    const QJsonValue id = object.value(QLatin1String("id"));
    const bool hasID = object.contains(QLatin1String("id"));
    // A present but null id is refused here, not taken for a missing one:
    // {"id":null,"method":"ping"} gives nothing, while {"method":"ping"} is a notification.
    if (hasID && !isRequestID(id))
        return std::nullopt;
    message.params = object.value(QLatin1String("params"));
    // "method" is looked at first, so an object that also has "result" still counts as a request
    // or notification.
    if (object.contains(QLatin1String("method"))) {
        const QJsonValue method = object.value(QLatin1String("method"));
        if (!method.isString())
            return std::nullopt;
        message.method = method.toString();
        message.kind = hasID ? Kind::Request : Kind::Notification;
        message.id = hasID ? id : QJsonValue(QJsonValue::Undefined);
        return message;
    }
    if (hasID && (object.contains(QLatin1String("result")) || object.contains(QLatin1String("error")))) {
        message.kind = Kind::Response;
        message.id = id;
        return message;
    }
    return std::nullopt;
}

QByteArray MCPJSONRPCMessage::idText() const
{
    return JsonWriter::write(id);
}

QByteArray MCPJSONRPCMessage::resultResponse(const QJsonValue& id, const QByteArray& result)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("jsonrpc", "2.0");
    writer.field("id", id);
    writer.key("result");
    // Inserted as it stands, so the caller must pass one complete JSON value, such as {} for a
    // ping.
    writer.rawValue(result);
    writer.endObject();
    return writer.take();
}

QByteArray MCPJSONRPCMessage::errorResponse(const QJsonValue& id, const MCPError& error)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("jsonrpc", "2.0");
    writer.field("id", id);
    writer.key("error");
    writer.beginObject();
    writer.field("code", error.code());
    writer.field("message", error.message());
    writer.key("data");
    writer.beginObject();
    writer.field("detail", error.detail);
    writer.endObject();
    writer.endObject();
    writer.endObject();
    return writer.take();
}

} // namespace zenquil
