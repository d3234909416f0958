#pragma once

#include "Platform/Settings/SettingsPersistence.h"

#include <optional>

namespace zenquil {

// "activity-indicator-settings.json": whether panes show their activity.
struct ActivityIndicatorConfig {
    bool enabled = true;

    bool operator==(const ActivityIndicatorConfig&) const = default;

    void writeJson(JsonWriter& writer) const;
    // "enabled" optional: true when missing.
    static std::optional<ActivityIndicatorConfig> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
