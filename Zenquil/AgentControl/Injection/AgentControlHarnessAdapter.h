#pragma once

#include "AgentControl/Injection/AgentControlHarnessLaunchContext.h"

namespace zenquil {

// Adds what one tool needs to reach Agent Control to a launch. Adapters append, never remove
// or reorder, and pass through every field they do not change. prepare throws
// AgentControlHarnessInjectionError.
class AgentControlHarnessAdapter {
public:
    virtual ~AgentControlHarnessAdapter() = default;
    virtual AgentControlHarnessLaunchContext prepare(AgentControlHarnessLaunchContext context) const = 0;
};

} // namespace zenquil
