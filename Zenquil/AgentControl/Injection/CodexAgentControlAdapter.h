#pragma once

#include "AgentControl/Injection/AgentControlHarnessAdapter.h"

namespace zenquil {

// Codex takes its MCP server as three "-c" overrides; it reads the token from the named variable.
class CodexAgentControlAdapter final : public AgentControlHarnessAdapter {
public:
    AgentControlHarnessLaunchContext prepare(AgentControlHarnessLaunchContext context) const override;
};

} // namespace zenquil
