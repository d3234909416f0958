#include "Services/StatusMonitor/StatusLineMonitorFactory.h"

#include <utility>

namespace zenquil {

StatusLineMonitorFactory::StatusLineMonitorFactory()
    : StatusLineMonitorFactory(StatusLineMonitor::Dependencies())
{
}

StatusLineMonitorFactory::StatusLineMonitorFactory(StatusLineMonitor::Dependencies dependencies)
    : dependencies_(std::move(dependencies))
{
}

std::shared_ptr<StatusLineMonitorFactory> StatusLineMonitorFactory::forApplication()
{
    return std::make_shared<StatusLineMonitorFactory>();
}

std::unique_ptr<PaneLaunchMonitor> StatusLineMonitorFactory::makeMonitor(const PaneMonitorParameters& parameters)
{
    return std::make_unique<StatusLineMonitor>(parameters, dependencies_);
}

} // namespace zenquil
