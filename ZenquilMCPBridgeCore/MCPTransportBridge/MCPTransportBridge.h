#pragma once

#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/MCPBridgeLimits.h"
#include "ZenquilMCPBridgeCore/MCPClientTransport.h"

#include <QByteArray>
#include <QCoroTask>

namespace zenquil {

class BridgeSendLimiter;

// Relays every message between the agent's transport and the application's, byte for byte,
// until one direction ends. Per direction: up to three requests and one response (or
// cancellation) are sent at once; a notification waits until everything read before it has
// been sent; messages read but not yet sent hold at most pendingSendBytes.
class MCPTransportBridge {
public:
    static constexpr qint64 maximumMessageBytes = MCPBridgeLimits::maximumMessageBytes;
    static constexpr qint64 pendingSendBytes = MCPBridgeLimits::pendingSendBytes;
    static constexpr qint64 requestSlots = 3;
    static constexpr qint64 responseSlots = 1;

    MCPTransportBridge(MCPClientTransport& localTransport, MCPClientTransport& remoteTransport);

    MCPClientTransport& localTransport() const { return local_; }
    MCPClientTransport& remoteTransport() const { return remote_; }

    // Connects local then remote, relays until the first direction ends, cancels and awaits
    // the other, disconnects local then remote, and throws the first direction's error if it
    // had one. Run once per bridge.
    QCoro::Task<void> run(CancelToken token = {});

private:
    static QCoro::Task<void> forward(MCPClientTransport& source, MCPClientTransport& destination,
                                     CancelToken token);
    static QCoro::Task<void> send(QByteArray message, MCPClientTransport& destination,
                                  BridgeSendLimiter& limiter, BridgeSendLimiter& pendingBytes,
                                  CancelToken token);

    MCPClientTransport& local_;
    MCPClientTransport& remote_;
};

} // namespace zenquil
