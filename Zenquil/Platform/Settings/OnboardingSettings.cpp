#include "Platform/Settings/OnboardingSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void OnboardingSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("completed", completed);
    writer.endObject();
}

std::optional<OnboardingSettings> OnboardingSettings::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    OnboardingSettings settings;
    settings.completed = decoder.requireBool(u"completed");
    if (decoder.failed())
        return std::nullopt;
    return settings;
}

} // namespace zenquil
