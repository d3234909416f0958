#pragma once

#include "Platform/Settings/SettingsPersistence.h"

#include <optional>

namespace zenquil {

// "pr-polling-settings.json": how often and how patiently pull requests are polled (seconds).
// Stored as set; the floors apply when the launch loads it.
struct PRPollingSettings {
    static constexpr qint64 minimumIntervalSeconds = 15;
    static constexpr qint64 minimumTimeoutSeconds = 5;

    qint64 intervalSeconds = 30;
    qint64 timeoutSeconds = 15;
    bool backgroundRefreshEnabled = true;
    qint64 backgroundIntervalSeconds = 60;

    bool operator==(const PRPollingSettings&) const = default;

    void writeJson(JsonWriter& writer) const;
    // All four keys required.
    static std::optional<PRPollingSettings> fromJson(JsonDecoder& decoder);
    // A copy with each interval raised to 15 and the time-out to 5 where below.
    PRPollingSettings withFloors() const;
};

} // namespace zenquil
