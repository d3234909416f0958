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
    // Null when the monitor would need per-pane files and no private folder exists for them:
    // the pane then runs without a monitor.
    virtual std::unique_ptr<PaneLaunchMonitor> makeMonitor(const PaneMonitorParameters& parameters) = 0;
};

} // namespace zenquil
