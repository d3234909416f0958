#pragma once

#include "AgentControl/Router/AgentControlMutationRouter.h"
#include "AgentControl/Service/AgentControlRouter.h"

#include <memory>

namespace zenquil {

class AgentControlSettingsWriter;
class AppSettings;
class AppState;
class TracingService;

// What every Agent Control session answers through: tool calls whose name is a mutation tool
// go to the one mutation router, kept for this router's life. No resources are offered yet:
// the lists are empty and every read is answered as an unknown resource.
class AgentControlResourceRouter final : public AgentControlRouter {
public:
    AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                               std::shared_ptr<AgentControlSettingsWriter> settingsWriter, TracingService& tracing);
    ~AgentControlResourceRouter() override;

    // Over the application's settings files and trace service.
    static std::shared_ptr<AgentControlRouter> make(AppState& appState, AppSettings& appSettings);

    QList<MCPResource> resources() const override;
    QList<MCPResourceTemplate> resourceTemplates() const override;
    QList<AgentControlToolDefinition> tools() const override;
    QCoro::Task<QString> read(QString uri, AgentControlSource source, CancelToken cancel) override;
    QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken cancel) override;

    AgentControlMutationRouter& mutationRouter() { return mutations_; }

private:
    AgentControlMutationRouter mutations_;
};

} // namespace zenquil
