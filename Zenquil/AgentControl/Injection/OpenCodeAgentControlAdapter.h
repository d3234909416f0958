#pragma once

#include "AgentControl/Injection/AgentControlHarnessAdapter.h"

namespace zenquil {

// OpenCode reads its configuration from OPENCODE_CONFIG_CONTENT: the "zenquil" entry of its
// "mcp" object is set there, everything else stays.
class OpenCodeAgentControlAdapter final : public AgentControlHarnessAdapter {
public:
    AgentControlHarnessLaunchContext prepare(AgentControlHarnessLaunchContext context) const override;
};

} // namespace zenquil
