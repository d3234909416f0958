#pragma once

#include "Platform/Settings/SettingsPersistence.h"

#include <optional>

namespace zenquil {

// "onboarding-settings.json": whether the setup wizard was finished.
struct OnboardingSettings {
    bool completed = false;

    bool operator==(const OnboardingSettings&) const = default;

    void writeJson(JsonWriter& writer) const;
    // "completed" required.
    static std::optional<OnboardingSettings> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
