#pragma once

#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/MCPBridgeLimits.h"
#include "ZenquilMCPBridgeCore/MCPClientTransport.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <functional>

namespace zenquil {

class BridgeSendLimiter;

// Relays every message between the agent's transport and the application's, byte for byte,
// until one direction ends. Per direction: up to three requests and one response (or
// cancellation) are sent at once; a notification waits until everything read before it has
// been sent; messages read but not yet sent hold at most pendingSendBytes. A line from the
// agent that is not JSON is answered with a JSON-RPC parse error (id null) instead of being
// passed on. When the agent's input ends, the requests it sent are still finished and their
// answers passed back, for at most drainTimeout; then the bridge ends normally.
class MCPTransportBridge {
public:
    static constexpr qint64 maximumMessageBytes = MCPBridgeLimits::maximumMessageBytes;
    static constexpr qint64 pendingSendBytes = MCPBridgeLimits::pendingSendBytes;
    static constexpr qint64 requestSlots = 3;
    static constexpr qint64 responseSlots = 1;

    MCPTransportBridge(MCPClientTransport& localTransport, MCPClientTransport& remoteTransport,
                       std::chrono::milliseconds drainTimeout = MCPBridgeLimits::requestTimeout);

    MCPClientTransport& localTransport() const { return local_; }
    MCPClientTransport& remoteTransport() const { return remote_; }

    // Connects local then remote, relays until the first direction ends, cancels and awaits
    // the other (after the local input's normal end: lets it pass on what it already has),
    // disconnects local then remote, and throws the first direction's error if it had one.
    // Run once per bridge.
    QCoro::Task<void> run(CancelToken token = {});

private:
    // One direction's part beyond its two transports.
    struct Direction {
        // Lines that are not JSON are answered to the source instead of sent on.
        bool answersUnreadable = false;
        // Once cancelled, the direction ends normally as soon as its source has nothing queued.
        CancelToken drain;
        // Called when the source's stream has ended normally.
        std::function<void()> sourceEnded;
    };

    static QCoro::Task<void> forward(MCPClientTransport& source, MCPClientTransport& destination,
                                     CancelToken token, Direction direction);
    static QCoro::Task<void> send(QByteArray message, MCPClientTransport& destination,
                                  BridgeSendLimiter& limiter, BridgeSendLimiter& pendingBytes,
                                  CancelToken token);

    MCPClientTransport& local_;
    MCPClientTransport& remote_;
    std::chrono::milliseconds drainTimeout_;
};

} // namespace zenquil
