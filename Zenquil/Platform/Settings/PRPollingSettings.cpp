#include "Platform/Settings/PRPollingSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

#include <algorithm>

namespace zenquil {

void PRPollingSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("intervalSeconds", intervalSeconds);
    writer.field("timeoutSeconds", timeoutSeconds);
    writer.field("backgroundRefreshEnabled", backgroundRefreshEnabled);
    writer.field("backgroundIntervalSeconds", backgroundIntervalSeconds);
    writer.endObject();
}

std::optional<PRPollingSettings> PRPollingSettings::fromJson(
    JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    PRPollingSettings settings;
    settings.intervalSeconds = decoder.requireInt(u"intervalSeconds");
    if (decoder.failed())
        return std::nullopt;
    settings.timeoutSeconds = decoder.requireInt(u"timeoutSeconds");
    if (decoder.failed())
        return std::nullopt;
    settings.backgroundRefreshEnabled = decoder.requireBool(u"backgroundRefreshEnabled");
    if (decoder.failed())
        return std::nullopt;
    settings.backgroundIntervalSeconds = decoder.requireInt(u"backgroundIntervalSeconds");
    if (decoder.failed())
        return std::nullopt;
    return settings;
}

PRPollingSettings PRPollingSettings::withFloors() const
{
    PRPollingSettings floored = *this;
    floored.intervalSeconds = std::max(intervalSeconds, minimumIntervalSeconds);
    floored.timeoutSeconds = std::max(timeoutSeconds, minimumTimeoutSeconds);
    floored.backgroundIntervalSeconds = std::max(backgroundIntervalSeconds, minimumIntervalSeconds);
    return floored;
}

} // namespace zenquil
