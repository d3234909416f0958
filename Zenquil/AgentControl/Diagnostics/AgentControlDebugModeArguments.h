#pragma once

#include <QByteArray>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The arguments of "debug_set_mode": "enabled" is required; unknown keys are ignored.
struct AgentControlDebugModeArguments {
    bool enabled = false;

    bool operator==(const AgentControlDebugModeArguments&) const = default;

    // The failure, if any, stays on the decoder.
    static AgentControlDebugModeArguments decode(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
