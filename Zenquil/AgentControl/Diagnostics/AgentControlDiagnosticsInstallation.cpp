/*
 * Assembles the resource router and gives it a newly made diagnostics router, both over the same
 * workspace and settings.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticsInstallation.h"

#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Platform/Tracing/TracingService.h"

namespace zenquil {

std::shared_ptr<AgentControlRouter> AgentControlDiagnosticsInstallation::resourceRouter(AppState& appState,
                                                                                       AppSettings& appSettings)
{
    // The resource router receives sole ownership of the diagnostics router. That one keeps plain
    // references to appState and appSettings, so both must outlive the returned router.
    return std::make_shared<AgentControlResourceRouter>(appState, appSettings,
                                                        AgentControlSettingsWriter::settingsFiles(),
                                                        TracingService::shared(),
                                                        std::make_unique<AgentControlDiagnosticsRouter>(appState, appSettings));
}

} // namespace zenquil
