#pragma once

#include "Models/StatusLineConfig.h"
#include "Support/JsonDecoder.h"

namespace zenquil {

// "status_lines_update_global"
struct AgentControlGlobalStatusLineArguments {
    StatusLineConfig configuration;

    // The layout through its own reader; a value that is not an object fails.
    static StatusLineConfig requireConfiguration(JsonDecoder& d)
    {
        JsonDecoder child = d.child(u"configuration");
        if (d.failed() || !child.requireObject())
            return {};
        return StatusLineConfig::fromJson(child).value_or(StatusLineConfig());
    }

    static AgentControlGlobalStatusLineArguments decode(JsonDecoder& d) { return {requireConfiguration(d)}; }
};

} // namespace zenquil
