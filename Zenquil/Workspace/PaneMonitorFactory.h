#pragma once

#include "Workspace/PaneLaunchMonitor.h"
#include "Workspace/PaneMonitorParameters.h"

#include <memory>

namespace zenquil {

// Makes the status-line monitor of a pane; the monitor watches nothing until it is started.
// GUI thread only.
class PaneMonitorFactory {
public:
    virtual ~PaneMonitorFactory() = default;
    // Never null.
    virtual std::unique_ptr<PaneLaunchMonitor> makeMonitor(const PaneMonitorParameters& parameters) = 0;
};

} // namespace zenquil
