#pragma once

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// "restart-settings.json": whether restored panes resume their previous conversation.
struct RestartConfig {
    bool continueOnRestart = true;

    bool operator==(const RestartConfig&) const = default;

    void writeJson(JsonWriter& writer) const;
    // "continueOnRestart" required.
    static std::optional<RestartConfig> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
