/*
 * Filters the two control variables out of a pane's environment list.
 */
#include "Workspace/AgentControlLaunchInjection.h"

#include "ZenquilMCPBridgeCore/MCPBridgeEnvironment.h"

namespace zenquil {

QStringList AgentControlLaunchInjection::removingControlEnvironment(const QStringList& environment)
{
    const QString token = QLatin1String(MCPBridgeEnvironment::tokenKey) + QLatin1Char('=');
    const QString endpoint = QLatin1String(MCPBridgeEnvironment::endpointKey) + QLatin1Char('=');
    QStringList kept;
    kept.reserve(environment.size());
    // The "=" belongs to each prefix, so a longer variable name that merely starts the same way is
    // kept.
    for (const QString& entry : environment) {
        if (entry.startsWith(token) || entry.startsWith(endpoint))
            continue;
        kept << entry;
    }
    return kept;
}

} // namespace zenquil
