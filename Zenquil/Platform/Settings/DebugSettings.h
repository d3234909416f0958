#pragma once

#include "Platform/Settings/SettingsPersistence.h"

#include <optional>

namespace zenquil {

// "debug-settings.json": Debug Mode, in the one settings record that carries a version.
struct DebugSettings {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    bool enabled = false;

    bool operator==(const DebugSettings&) const = default;

    void writeJson(JsonWriter& writer) const;
    // Both keys required. Any version decodes; only version 1 is applied.
    static std::optional<DebugSettings> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
