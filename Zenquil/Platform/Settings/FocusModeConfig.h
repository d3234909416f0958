#pragma once

#include "Models/FocusModeTabSwitchBehavior.h"
#include "Platform/Settings/SettingsPersistence.h"

#include <optional>

namespace zenquil {

// "focus-mode-settings.json": what focus mode does on tab switches and with the sidebar.
struct FocusModeConfig {
    FocusModeTabSwitchBehavior tabSwitchBehavior = FocusModeTabSwitchBehavior::RememberFocus;
    bool hideNotificationSidebar = true;

    bool operator==(const FocusModeConfig&) const = default;

    void writeJson(JsonWriter& writer) const;
    // Both keys required; the behaviour must be one of its raw values.
    static std::optional<FocusModeConfig> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
