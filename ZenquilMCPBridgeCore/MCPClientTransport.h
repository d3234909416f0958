#pragma once

#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/MCPMessageStream.h"

#include <QByteArray>
#include <QCoroTask>

namespace zenquil {

// One side of the MCP bridge: the agent's standard input and output, or the application's
// endpoint. Calls come from one thread; the transport keeps concurrent sends from mixing.
class MCPClientTransport {
public:
    virtual ~MCPClientTransport() = default;

    // May throw; connecting a connected transport does nothing.
    virtual QCoro::Task<void> connect() = 0;
    // Never throws; ends the receive stream normally.
    virtual QCoro::Task<void> disconnect() = 0;
    // Sends one whole message. Throws the transport's error, or Cancelled when the token is
    // cancelled first (part of the message may then be out).
    virtual QCoro::Task<void> send(QByteArray message, CancelToken token = {}) = 0;
    // The one stream of received messages; the same on every call, also before connect().
    virtual MCPMessageStream& receive() = 0;
};

} // namespace zenquil
