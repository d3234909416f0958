#pragma once

#include "AgentControl/MCP/MCPResource.h"
#include "AgentControl/MCP/MCPResourceTemplate.h"
#include "AgentControl/MCP/MCPToolCallResult.h"
#include "AgentControl/Tokens/AgentControlSource.h"
#include "AgentControl/Tools/AgentControlToolDefinition.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// What every MCP session of Agent Control answers resource and tool requests through.
// Everything runs on the GUI thread: the sessions hop there before each call, and read and
// callTool run there to their end. read and callTool throw MCPException for errors the agent
// should see; anything else becomes an internal error.
class AgentControlRouter {
public:
    virtual ~AgentControlRouter() = default;

    virtual QList<MCPResource> resources() const = 0;
    virtual QList<MCPResourceTemplate> resourceTemplates() const = 0;
    // Every tool an agent may call: the diagnostics tools, then the mutation tools. The same
    // list for the router's whole life and for every scope: sessions encode it once.
    virtual QList<AgentControlToolDefinition> tools() const = 0;

    // The resource's JSON document, read within the caller's scope. The token is the request's,
    // as for callTool.
    virtual QCoro::Task<QString> read(QString uri, AgentControlSource source, CancelToken cancel) = 0;
    // The token is the request's: cancelled when the agent cancels it or the session ends.
    virtual QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                                    AgentControlSource source, CancelToken cancel) = 0;
};

} // namespace zenquil
