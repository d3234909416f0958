#pragma once

#include <memory>

namespace zenquil {

class AgentControlRouter;
class AppSettings;
class AppState;

// Puts the diagnostics router behind the resource router the Agent Control service builds.
struct AgentControlDiagnosticsInstallation {
    // The service's router factory: the resource router over the application's settings files
    // and trace service, answering the diagnostics side with an AgentControlDiagnosticsRouter
    // over the same workspace and settings.
    static std::shared_ptr<AgentControlRouter> resourceRouter(AppState& appState, AppSettings& appSettings);
};

} // namespace zenquil
