#include "Platform/Settings/RestartConfig.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void RestartConfig::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("continueOnRestart", continueOnRestart);
    writer.endObject();
}

std::optional<RestartConfig> RestartConfig::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    RestartConfig config;
    config.continueOnRestart = decoder.requireBool(u"continueOnRestart");
    if (decoder.failed())
        return std::nullopt;
    return config;
}

} // namespace zenquil
