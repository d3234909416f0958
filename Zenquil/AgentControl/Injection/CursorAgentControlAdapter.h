#pragma once

#include "AgentControl/Injection/AgentControlHarnessAdapter.h"

namespace zenquil {

// Cursor's agent loads a per-pane plugin folder whose MCP entry starts the bridge over stdio;
// the bridge inherits the endpoint and token variables from the agent.
class CursorAgentControlAdapter final : public AgentControlHarnessAdapter {
public:
    AgentControlHarnessLaunchContext prepare(AgentControlHarnessLaunchContext context) const override;
};

} // namespace zenquil
