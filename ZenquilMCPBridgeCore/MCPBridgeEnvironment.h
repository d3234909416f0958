#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace zenquil {

// What the application and the bridge program agree on: the variables that carry the endpoint
// and the pane's credential, where the bridge sits in an application bundle, and the one form
// of the loopback endpoint. Both programs compile this, so the bridge accepts exactly the
// endpoint text the application hands out.
class MCPBridgeEnvironment {
public:
    static constexpr char endpointKey[] = "ZENQUIL_MCP_ENDPOINT";
    static constexpr char tokenKey[] = "ZENQUIL_MCP_TOKEN";
    static constexpr char bundledExecutableRelativePath[] = "Contents/Helpers/ZenquilMCPBridge";
    // The bridge's file name where it is installed beside the application's executable.
    static constexpr char executableName[] = "ZenquilMCPBridge";

    // "http://127.0.0.1:<port>/mcp" for a port from 1 to 65535; nothing otherwise.
    static std::optional<QUrl> makeLoopbackEndpoint(qint64 port);
    // The port of a text that is exactly what makeLoopbackEndpoint makes; nothing otherwise
    // (another host spelling, a trailing slash, a leading zero, a query, blanks).
    static std::optional<int> loopbackPort(const QString& endpoint);

    MCPBridgeEnvironment() = delete;
};

} // namespace zenquil
