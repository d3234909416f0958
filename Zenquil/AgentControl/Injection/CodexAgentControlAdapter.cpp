#include "AgentControl/Injection/CodexAgentControlAdapter.h"

namespace zenquil {

AgentControlHarnessLaunchContext CodexAgentControlAdapter::prepare(AgentControlHarnessLaunchContext context) const
{
    // Neither the endpoint nor the variable name can hold a double quote: nothing to escape.
    context.commandArguments << QStringLiteral("-c")
                             << QStringLiteral("mcp_servers.zenquil.url=\"") + context.endpoint.toString()
                                    + QLatin1Char('"')
                             << QStringLiteral("-c")
                             << QStringLiteral("mcp_servers.zenquil.bearer_token_env_var=\"")
                                    + context.tokenEnvironmentKey + QLatin1Char('"')
                             << QStringLiteral("-c") << QStringLiteral("mcp_servers.zenquil.enabled=true");
    return context;
}

} // namespace zenquil
