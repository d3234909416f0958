#include "Platform/Settings/TerminalSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void TerminalSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.key("scrollback");
    scrollback.writeJson(writer);
    writer.endObject();
}

std::optional<TerminalSettings> TerminalSettings::fromJson(
    JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    TerminalSettings settings;
    if (std::optional<JsonDecoder> limit = decoder.optionalChild(u"scrollback")) {
        std::optional<ScrollbackLimit> decoded = ScrollbackLimit::fromJson(*limit);
        if (!decoded || decoder.failed())
            return std::nullopt;
        settings.scrollback = *decoded;
        return settings;
    }
    if (decoder.failed())
        return std::nullopt;
    const std::optional<qint64> lines = decoder.optionalInt(u"scrollbackLines");
    if (decoder.failed())
        return std::nullopt;
    if (lines)
        settings.scrollback = ScrollbackLimit::finite(ScrollbackLimit::clamp(*lines));
    return settings;
}

} // namespace zenquil
