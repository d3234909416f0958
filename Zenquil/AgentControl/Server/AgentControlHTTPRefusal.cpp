/*
 * Turns a refusal's text into its message or its body through the same MCPError::invalidRequest,
 * leaving the status out.
 */
#include "AgentControl/Server/AgentControlHTTPRefusal.h"

#include "ZenquilMCPBridgeCore/MCPError.h"

namespace zenquil {

QString AgentControlHTTPRefusal::message() const
{
    return MCPError::invalidRequest(text).message();
}

QByteArray AgentControlHTTPRefusal::body() const
{
    return MCPError::invalidRequest(text).transportErrorBody();
}

} // namespace zenquil
