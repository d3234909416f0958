#pragma once

#include "AgentControl/Router/AgentControlCLIOptionConfigArguments.h"
#include "AgentControl/Router/AgentControlHarnessEnabledArguments.h"
#include "AgentControl/Router/AgentControlMutationTool.h"

#include <QList>

namespace zenquil {

// "harnesses_set_enabled" and "harnesses_configure_cli_option": which agent tools are offered
// and how one option of a tool's catalogue is offered. Each change is written to its settings
// file at once and put back in memory when that write fails.
class AgentControlHarnessTools {
public:
    static QList<AgentControlMutationTool> tools();

private:
    static AgentControlMutationResult setHarnessEnabled(AgentControlMutationContext& context,
                                                        const AgentControlHarnessEnabledArguments& arguments,
                                                        const AgentControlSource& source);
    static AgentControlMutationResult configureCLIOption(AgentControlMutationContext& context,
                                                         const AgentControlCLIOptionConfigArguments& arguments,
                                                         const AgentControlSource& source);
    // The tool's snapshot after the change; none for the shell.
    static std::optional<AgentControlHarnessSnapshot> snapshot(const AgentControlMutationContext& context,
                                                               Harness harness);
};

} // namespace zenquil
