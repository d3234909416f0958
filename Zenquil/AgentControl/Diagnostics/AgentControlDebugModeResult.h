#pragma once

#include <QByteArray>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// What "debug_set_mode" answers after a change it could save.
struct AgentControlDebugModeResult {
    bool enabled = false;
    bool persisted = false; // always true when returned: a failed save is an error instead
    bool tracesCapturing = false;
    bool invariantsCapturing = false;

    bool operator==(const AgentControlDebugModeResult&) const = default;

    // Every key required.
    static std::optional<AgentControlDebugModeResult> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
