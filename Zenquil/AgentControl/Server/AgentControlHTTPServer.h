#pragma once

#include "AgentControl/Server/AgentControlLimits.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class QThread;

namespace zenquil {

class AgentControlHTTPRequestHandler;
class TracingService;

// The Agent Control listener: a QTcpServer on 127.0.0.1 at an ephemeral port, on a thread of
// its own that also owns every connection and runs the request handler. It takes every
// connection as it comes; at most maxOpenConnections are open at once, and a further one takes
// the place of a connection without a credential (AgentControlLimits), or is closed at once
// when every open one keeps its place.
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
