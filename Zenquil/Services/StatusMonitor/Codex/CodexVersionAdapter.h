#pragma once

#include <QString>

#include <optional>

namespace zenquil {

// Reduces a Codex version line ("codex-cli 0.177.3\n") to the bare version.
class CodexVersionAdapter {
public:
    CodexVersionAdapter() = delete;
    static std::optional<QString> normalize(const std::optional<QString>& line);
};

} // namespace zenquil
