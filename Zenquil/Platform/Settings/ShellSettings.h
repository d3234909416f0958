#pragma once

#include "Platform/Settings/SettingsPersistence.h"

#include <QString>

#include <optional>

namespace zenquil {

// "shell-settings.json": the shell panes run in; empty means the detected login shell.
struct ShellSettings {
    QString preferredShell;

    bool operator==(const ShellSettings&) const = default;

    void writeJson(JsonWriter& writer) const;
    // "preferredShell" required.
    static std::optional<ShellSettings> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
