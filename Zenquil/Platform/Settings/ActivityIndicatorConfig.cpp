#include "Platform/Settings/ActivityIndicatorConfig.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void ActivityIndicatorConfig::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("enabled", enabled);
    writer.endObject();
}

std::optional<ActivityIndicatorConfig> ActivityIndicatorConfig::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    ActivityIndicatorConfig settings;
    const std::optional<bool> value = decoder.optionalBool(u"enabled");
    if (decoder.failed())
        return std::nullopt;
    settings.enabled = value.value_or(true);
    return settings;
}

} // namespace zenquil
