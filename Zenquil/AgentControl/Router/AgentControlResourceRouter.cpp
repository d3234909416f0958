#include "AgentControl/Router/AgentControlResourceRouter.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Platform/Tracing/TracingService.h"

namespace zenquil {

AgentControlResourceRouter::AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                                                       std::shared_ptr<AgentControlSettingsWriter> settingsWriter,
                                                       TracingService& tracing)
    : mutations_(appState, appSettings, std::move(settingsWriter), tracing)
{
}

AgentControlResourceRouter::~AgentControlResourceRouter() = default;

std::shared_ptr<AgentControlRouter> AgentControlResourceRouter::make(AppState& appState, AppSettings& appSettings)
{
    return std::make_shared<AgentControlResourceRouter>(appState, appSettings, AgentControlSettingsWriter::settingsFiles(),
                                                        TracingService::shared());
}

QList<MCPResource> AgentControlResourceRouter::resources() const
{
    return {};
}

QList<MCPResourceTemplate> AgentControlResourceRouter::resourceTemplates() const
{
    return {};
}

QList<AgentControlToolDefinition> AgentControlResourceRouter::tools() const
{
    return mutations_.tools();
}

QCoro::Task<QString> AgentControlResourceRouter::read(QString, AgentControlSource, CancelToken)
{
    throw AgentControlMutationErrors::invalidParams(QStringLiteral("Unknown Zenquil resource"));
    co_return QString();
}

QCoro::Task<MCPToolCallResult> AgentControlResourceRouter::callTool(QString name, std::optional<QJsonObject> arguments,
                                                                    AgentControlSource source, CancelToken cancel)
{
    if (!AgentControlMutationRouter::mutationNames().contains(name))
        throw AgentControlMutationErrors::invalidParams(QStringLiteral("Unknown Zenquil tool"));
    co_return co_await mutations_.callTool(std::move(name), std::move(arguments), std::move(source), std::move(cancel));
}

} // namespace zenquil
