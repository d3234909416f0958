#pragma once

#include <optional>

namespace zenquil {

// The desktop's "reduce animations" preference, read once from the settings portal
// (org.gnome.desktop.interface enable-animations; false means reduce). Until the portal
// answers, or without a session bus, it is off. GUI thread only.
class ReduceMotion {
public:
    ReduceMotion() = delete;

    static bool isOn();
    // Replaces the desktop's value (tests); none goes back to it.
    static void setOverrideForTesting(std::optional<bool> value);
};

} // namespace zenquil
