#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticResourceQuery.h"
#include "AgentControl/MCP/MCPResource.h"
#include "AgentControl/MCP/MCPToolCallResult.h"
#include "AgentControl/Router/AgentControlResourceURI.h"
#include "AgentControl/Tokens/AgentControlSource.h"
#include "AgentControl/Tools/AgentControlToolDefinition.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// What the resource router asks of the diagnostics side: its resources and tools for the
// lists, the reads of the diagnostics URIs and every tool call that is not a mutation.
// GUI thread only; read and callTool run there to their end. Failures meant for the agent
// are MCPException; a cancelled call leaves with Cancelled.
class AgentControlDiagnosticsRouting {
public:
    virtual ~AgentControlDiagnosticsRouting() = default;

    // Summary, traces, invariants, logs, in that order.
    virtual QList<MCPResource> resources() const = 0;
    // Listed before the mutation tools.
    virtual QList<AgentControlToolDefinition> tools() const = 0;

    // The document of one of the diagnostics URIs. The resource query is the URI's parsed
    // query, given (possibly empty) for every diagnostics URI.
    virtual QCoro::Task<QString> read(AgentControlResourceURI uri, AgentControlSource source,
                                      std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                      CancelToken cancel) = 0;
    // Any tool name, known to this side or not: an unknown one is refused here.
    virtual QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                                    AgentControlSource source, CancelToken cancel) = 0;
};

} // namespace zenquil
