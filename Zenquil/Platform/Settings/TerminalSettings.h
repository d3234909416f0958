#pragma once

#include "Models/ScrollbackLimit.h"
#include "Platform/Settings/SettingsPersistence.h"

#include <optional>

namespace zenquil {

// "terminal-settings.json": the default scrollback of new panes.
struct TerminalSettings {
    ScrollbackLimit scrollback = ScrollbackLimit::finite(ScrollbackLimit::defaultLines);

    bool operator==(const TerminalSettings&) const = default;

    // Only "scrollback"; the older line count is never written.
    void writeJson(JsonWriter& writer) const;
    // "scrollback" when present; else the older "scrollbackLines" count, clamped to
    // 100...50,000; else a finite 5,000 lines, so the empty object decodes.
    static std::optional<TerminalSettings> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
