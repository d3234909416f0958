/*
 * Copies "NAME=value" entries in order, leaving out the two control variables; the "=" in each
 * prefix spares longer names that merely begin the same way.
 */
#include "Services/Launch/AgentControlLaunchInjection.h"

namespace zenquil {

QStringList AgentControlLaunchInjection::removingControlEnvironment(const QStringList& environment)
{
    QStringList kept;
    kept.reserve(environment.size());
    for (const QString& entry : environment) {
        if (entry.startsWith(QLatin1String("ZENQUIL_MCP_TOKEN=")) || entry.startsWith(QLatin1String("ZENQUIL_MCP_ENDPOINT=")))
            continue;
        kept << entry;
    }
    return kept;
}

} // namespace zenquil
