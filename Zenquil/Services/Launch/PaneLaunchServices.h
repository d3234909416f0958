#pragma once

#include "Services/Launch/AgentControlLaunchInjection.h"
#include "Workspace/PaneMonitorFactory.h"

#include <memory>

namespace zenquil {

// The services a pane launch calls that other parts of the application provide: the maker of
// status-line monitors and the Agent Control injection. Until the application installs the
// real ones, each slot holds a stand-in: monitors that watch nothing (with the usual file
// names in the private runtime folder, files never written), and an injection that only
// strips earlier Agent Control variables and never hands out a credential. GUI thread only.
class PaneLaunchServices {
public:
    // Never null.
    static std::shared_ptr<PaneMonitorFactory> monitors();
    static std::shared_ptr<AgentControlLaunchInjection> agentControl();

    // Each install returns the previous service; null puts the stand-in back.
    static std::shared_ptr<PaneMonitorFactory> installMonitors(std::shared_ptr<PaneMonitorFactory> factory);
    static std::shared_ptr<AgentControlLaunchInjection> installAgentControl(
        std::shared_ptr<AgentControlLaunchInjection> injection);
};

} // namespace zenquil
