/*
 * Keeps the version list used when a session is initialized; latest() takes the last entry, so
 * newer versions must be appended.
 */
#include "AgentControl/MCP/MCPProtocolVersions.h"

namespace zenquil {

const QStringList& MCPProtocolVersions::supported()
{
    static const QStringList versions{QStringLiteral("2024-11-05"), QStringLiteral("2025-03-26"),
                                      QStringLiteral("2025-06-18"), QStringLiteral("2025-11-25")};
    return versions;
}

QString MCPProtocolVersions::latest()
{
    return supported().constLast();
}

} // namespace zenquil
