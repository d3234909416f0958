#pragma once

#include <QStringList>

namespace zenquil {

// The MCP protocol versions the server speaks, oldest first, and the one it offers a client
// that asks for another.
struct MCPProtocolVersions {
    static const QStringList& supported();
    static QString latest();
};

} // namespace zenquil
