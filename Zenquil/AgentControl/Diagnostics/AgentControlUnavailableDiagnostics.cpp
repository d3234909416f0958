/*
 * Stands in for a diagnostics provider by answering both coroutines with an invalid-parameters
 * error, whatever the arguments are.
 */
#include "AgentControl/Diagnostics/AgentControlUnavailableDiagnostics.h"

#include "AgentControl/MCP/MCPException.h"

namespace zenquil {

QCoro::Task<QString> AgentControlUnavailableDiagnostics::read(AgentControlResourceURI, AgentControlSource,
                                                              std::optional<AgentControlDiagnosticResourceQuery>,
                                                              CancelToken)
{
    throw MCPException(MCPError::invalidParams(QStringLiteral("Not an Zenquil diagnostic resource")));
    // Not reached, but needed: co_return makes the function a coroutine, so the exception is kept
    // in the task and rethrown to whoever awaits it, instead of escaping from the call itself.
    co_return QString();
}

QCoro::Task<MCPToolCallResult> AgentControlUnavailableDiagnostics::callTool(QString, std::optional<QJsonObject>,
                                                                            AgentControlSource, CancelToken)
{
    throw MCPException(MCPError::invalidParams(QStringLiteral("Unknown Zenquil diagnostic tool")));
    co_return MCPToolCallResult();
}

} // namespace zenquil
