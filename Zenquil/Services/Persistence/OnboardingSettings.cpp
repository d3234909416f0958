/*
 * Writes the onboarding state as a JSON object with the single boolean "completed" and reads it
 * back, yielding nothing when the input is refused.
 */
#include "Services/Persistence/OnboardingSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void SettingsPersistence::OnboardingSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("completed", completed);
    writer.endObject();
}

std::optional<SettingsPersistence::OnboardingSettings> SettingsPersistence::OnboardingSettings::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    OnboardingSettings settings;
    settings.completed = decoder.requireBool(u"completed");
    // The value just read counts only while the decoder has recorded no failure.
    if (decoder.failed())
        return std::nullopt;
    return settings;
}

} // namespace zenquil
