#pragma once

#include "AgentControl/Server/AgentControlLimits.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class QThread;

namespace zenquil {

class AgentControlHTTPRequestHandler;
class TracingService;

// The Agent Control listener: a socket on 127.0.0.1 at an ephemeral port, on a thread of its
// own that also owns every connection and runs the request handler. The kernel hands over a
// connection once its client has sent something, or after a second of silence; each turn the
// listener takes every connection the kernel holds, and gives a socket and handler only to
// those still holding a place at the end of the turn. Places are shared per credential (AgentControlLimits): the
// connections of one credential, and those of every client without one together, hold at most
// a share of them; a connection past its share takes the place of its own group's oldest idle
// one, and one that finds every place taken, that of the group holding the most. A connection
// for which nothing can go is reset at once. The number of places stays well below what the
// open-files limit leaves when the server starts.
// Start and stop from one thread (the GUI thread in the application).
class AgentControlHTTPServer final {
public:
    AgentControlHTTPServer(std::shared_ptr<AgentControlHTTPRequestHandler> handler, AgentControlLimits limits,
                           TracingService& tracing);
    ~AgentControlHTTPServer();
    AgentControlHTTPServer(const AgentControlHTTPServer&) = delete;
    AgentControlHTTPServer& operator=(const AgentControlHTTPServer&) = delete;

    // Starts the thread and listens; returns the port. Throws std::runtime_error with the
    // reason when nothing could be bound. Starting a running server returns its port.
    quint16 start();
    // Closes the listener and every connection, then ends the thread. Safe to repeat.
    void stop();

    bool isRunning() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // The thread that owns the listener and runs the handler while started; null otherwise.
    QThread* thread() const { return thread_; }

    // The places at once for an open-files limit (negative: none) with this many descriptors
    // open: maxOpenConnections, or half of what the limit leaves when that is less.
    static int connectionCapFor(const AgentControlLimits& limits, qint64 openFilesLimit, qint64 openDescriptors);
    // One credential's share of that many places: maxConnectionsPerCredential of every
    // maxOpenConnections, at least one.
    static int credentialShareFor(const AgentControlLimits& limits, int connectionCap);

private:
    class Listener;

    std::shared_ptr<AgentControlHTTPRequestHandler> handler_;
    AgentControlLimits limits_;
    TracingService& tracing_;
    QThread* thread_ = nullptr;
    Listener* listener_ = nullptr;
    quint16 port_ = 0;
};

} // namespace zenquil
