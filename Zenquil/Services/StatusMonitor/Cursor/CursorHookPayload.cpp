/*
 * Takes the model name out of a hook payload: the bytes must parse as a JSON object with a
 * non-empty string under "model"; other keys are ignored.
 */
#include "Services/StatusMonitor/Cursor/CursorHookPayload.h"

#include "Support/JsonReader.h"

namespace zenquil {

std::optional<CursorHookPayload> CursorHookPayload::parse(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = JsonReader::parseObject(bytes);
    if (!object)
        return std::nullopt;
    const std::optional<QString> model = JsonReader::asString(object->value(QStringLiteral("model")));
    if (!model || model->isEmpty())
        return std::nullopt;
    return CursorHookPayload{*model};
}

} // namespace zenquil
