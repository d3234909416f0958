#pragma once

#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Workspace/PaneMonitorFactory.h"

namespace zenquil {

class AppSettings;

// Makes the application's real status-line monitors, each with the providers of the registry
// and the workspace's pull-request tracker at the time it is made. GUI thread only.
class StatusLineMonitorFactory final : public PaneMonitorFactory {
public:
    StatusLineMonitorFactory();
    explicit StatusLineMonitorFactory(StatusLineMonitor::Dependencies dependencies);

    // A factory with the standard providers, for the application's monitor slot.
    static std::shared_ptr<StatusLineMonitorFactory> forApplication();

    // Null for a tool whose monitor needs per-pane files when there is no private runtime
    // folder (logged once by each factory; the application has one).
    std::unique_ptr<PaneLaunchMonitor> makeMonitor(const PaneMonitorParameters& parameters) override;

    const StatusProviderRegistry& providers() const { return dependencies_.providers; }
    // Monitors made from now on read the pull-request tracking setting from these settings.
    void followSettings(const AppSettings& settings);

private:
    StatusLineMonitor::Dependencies dependencies_;
    bool warnedWithoutRuntimeFolder_ = false;
};

} // namespace zenquil
