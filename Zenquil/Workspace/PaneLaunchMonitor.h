#pragma once

#include "Workspace/PaneLaunchFiles.h"
#include "Workspace/PaneStatusMonitor.h"

namespace zenquil {

// A status-line monitor together with the per-pane files the launch hands to the agent. The
// monitor fixes the paths when it is made; they lie in the private runtime folder.
class PaneLaunchMonitor : public PaneStatusMonitor {
public:
    // Writes what the tool's hooks need before it runs and tells the launch where it is;
    // empty for a tool without launch files. Failures are the monitor's.
    virtual PaneLaunchFiles prepareLaunch() = 0;
};

} // namespace zenquil
