/*
 * Reads the event name and two optional identifiers from the raw bytes of a hook payload,
 * returning nothing at the first failed check on the object or the event name, before a record is
 * built.
 */
#include "Services/StatusMonitor/Cursor/CursorLifecyclePayload.h"

#include "Support/JsonReader.h"

namespace zenquil {

std::optional<CursorLifecyclePayload> CursorLifecyclePayload::parse(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = JsonReader::parseObject(bytes);
    if (!object)
        return std::nullopt;
    const std::optional<QString> event = JsonReader::asString(object->value(QStringLiteral("hook_event_name")));
    if (!event || event->isEmpty())
        return std::nullopt;
    CursorLifecyclePayload payload;
    payload.hookEventName = *event;
    // A missing identifier does not reject the payload.
    payload.conversationID = JsonReader::asString(object->value(QStringLiteral("conversation_id")));
    payload.generationID = JsonReader::asString(object->value(QStringLiteral("generation_id")));
    return payload;
}

} // namespace zenquil
