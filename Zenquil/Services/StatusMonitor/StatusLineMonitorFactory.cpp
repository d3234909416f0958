#include "Services/StatusMonitor/StatusLineMonitorFactory.h"

#include "Models/AppSettings.h"
#include "Platform/Tracing/AppLog.h"
#include "Support/PrivateRuntimeFolder.h"

#include <QPointer>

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

void StatusLineMonitorFactory::followSettings(const AppSettings& settings)
{
    // The settings may go before a monitor does.
    dependencies_.pullRequestTrackingEnabled = [weak = QPointer<const AppSettings>(&settings)] {
        return !weak || weak->githubPRTrackingEnabled();
    };
}

std::unique_ptr<PaneLaunchMonitor> StatusLineMonitorFactory::makeMonitor(const PaneMonitorParameters& parameters)
{
    if (StatusLineMonitor::needsRuntimeFiles(parameters.harness) && dependencies_.runtimeFolder.isEmpty()
        && PrivateRuntimeFolder::path().isEmpty()) {
        // Never relative paths in the working folder: the pane runs without its hooks.
        if (!warnedWithoutRuntimeFolder_) {
            warnedWithoutRuntimeFolder_ = true;
            AppLog::logger(AppLog::Category::Statusline)
                .write(AppLog::Level::Error,
                       QStringLiteral("No private runtime folder: agent panes start without status monitoring and hooks"));
        }
        return nullptr;
    }
    return std::make_unique<StatusLineMonitor>(parameters, dependencies_);
}

} // namespace zenquil
