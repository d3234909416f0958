#include "Platform/Settings/ShellSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void ShellSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("preferredShell", preferredShell);
    writer.endObject();
}

std::optional<ShellSettings> ShellSettings::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    ShellSettings settings;
    settings.preferredShell = decoder.requireString(u"preferredShell");
    if (decoder.failed())
        return std::nullopt;
    return settings;
}

} // namespace zenquil
