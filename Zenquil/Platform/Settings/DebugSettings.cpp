#include "Platform/Settings/DebugSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void DebugSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("schemaVersion", schemaVersion);
    writer.field("enabled", enabled);
    writer.endObject();
}

std::optional<DebugSettings> DebugSettings::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    DebugSettings settings;
    settings.schemaVersion = decoder.requireInt(u"schemaVersion");
    if (decoder.failed())
        return std::nullopt;
    settings.enabled = decoder.requireBool(u"enabled");
    if (decoder.failed())
        return std::nullopt;
    return settings;
}

} // namespace zenquil
