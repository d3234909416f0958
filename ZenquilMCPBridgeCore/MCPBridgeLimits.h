#pragma once

#include <QtGlobal>

#include <chrono>

namespace zenquil {

// The bridge's two fixed limits, shared by its transports and its forwarding loop.
struct MCPBridgeLimits {
    // The largest single MCP message the bridge reads or forwards; a larger one ends it.
    static constexpr qint64 maximumMessageBytes = 1048576;
    // Bytes of messages admitted for sending but not yet sent, per direction.
    static constexpr qint64 pendingSendBytes = 8388608;
    // How long the answers to requests already sent are awaited once the agent's input has
    // ended: the application's own time-out for one request.
    static constexpr std::chrono::milliseconds requestTimeout{30000};

    MCPBridgeLimits() = delete;
};

} // namespace zenquil
