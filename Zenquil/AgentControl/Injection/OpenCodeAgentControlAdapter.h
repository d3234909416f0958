#pragma once

#include "AgentControl/Injection/AgentControlHarnessAdapter.h"

namespace zenquil {

// OpenCode reads its configuration from OPENCODE_CONFIG_CONTENT: the "zenquil" entry of its
// "mcp" object is set in the last entry of that name, the one the process gets; everything
// else stays.
class OpenCodeAgentControlAdapter final : public AgentControlHarnessAdapter {
public:
    AgentControlHarnessLaunchContext prepare(AgentControlHarnessLaunchContext context) const override;
};

} // namespace zenquil
