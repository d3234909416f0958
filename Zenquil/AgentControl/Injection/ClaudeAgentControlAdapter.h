#pragma once

#include "AgentControl/Injection/AgentControlHarnessAdapter.h"

namespace zenquil {

// Claude Code reads its MCP servers from "--mcp-config" JSON; the header names the token
// variable, which Claude Code expands itself.
class ClaudeAgentControlAdapter final : public AgentControlHarnessAdapter {
public:
    AgentControlHarnessLaunchContext prepare(AgentControlHarnessLaunchContext context) const override;
};

} // namespace zenquil
