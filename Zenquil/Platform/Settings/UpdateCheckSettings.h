#pragma once

#include "Platform/Settings/SettingsPersistence.h"

#include <optional>

namespace zenquil {

// "update-check-settings.json": whether the user is reminded of updates.
struct UpdateCheckSettings {
    bool enabled = true;

    bool operator==(const UpdateCheckSettings&) const = default;

    void writeJson(JsonWriter& writer) const;
    // "enabled" required.
    static std::optional<UpdateCheckSettings> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
