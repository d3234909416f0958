#include "Platform/Settings/UpdateCheckSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void UpdateCheckSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("enabled", enabled);
    writer.endObject();
}

std::optional<UpdateCheckSettings> UpdateCheckSettings::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    UpdateCheckSettings settings;
    settings.enabled = decoder.requireBool(u"enabled");
    if (decoder.failed())
        return std::nullopt;
    return settings;
}

} // namespace zenquil
