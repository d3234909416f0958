#pragma once

#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// "default-branch.json": whether new worktrees start from a default branch, and which.
struct DefaultBranchConfig {
    bool isEnabled = false;
    QString branchName;

    bool operator==(const DefaultBranchConfig&) const = default;

    // {"isEnabled": ..., "branchName": ...}, both always.
    void writeJson(JsonWriter& writer) const;
    // Both keys required.
    static std::optional<DefaultBranchConfig> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
