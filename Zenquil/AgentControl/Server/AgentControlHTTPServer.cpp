#include "AgentControl/Server/AgentControlHTTPServer.h"

#include "AgentControl/Server/AgentControlHTTPHandler.h"
#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "Platform/Tracing/TracingService.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <poll.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zenquil {

namespace {

// Room in the kernel's queue for connections that arrive faster than one turn of the loop takes
// them: a full queue drops a SYN, and the client's kernel only tries again a second later.
constexpr int kListenBacklog = 1024;
// Connections taken from the kernel in one turn before the loop sees to the open ones again.
constexpr int kAcceptBatch = 64;

} // namespace

// Lives on the server thread with every connection it accepts.
class AgentControlHTTPServer::Listener final : public QObject {
public:
    Listener(std::shared_ptr<AgentControlHTTPRequestHandler> handler, AgentControlLimits limits,
             TracingService& tracing)
        : handler_(std::move(handler))
        , limits_(limits)
        , tracing_(tracing)
        , server_(new QTcpServer(this))
    {
        server_->setMaxPendingConnections(kAcceptBatch);
        // Taken on the next turn, once Qt has accepted what the kernel holds (up to the batch).
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            if (acceptQueued_)
                return;
            acceptQueued_ = true;
            QMetaObject::invokeMethod(this, &Listener::acceptPending, Qt::QueuedConnection);
        });
    }

    // The bound port, or 0 with the reason in error.
    quint16 listen(QString& error)
    {
        server_->setListenBacklogSize(kListenBacklog);
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            error = server_->errorString();
            return 0;
        }
        if (server_->serverPort() == 0) {
            server_->close();
            error = QStringLiteral("The control listener did not report a port.");
            return 0;
        }
        return server_->serverPort();
    }

    void shutDown()
    {
        server_->close();
        const auto open = std::exchange(connections_, {});
        for (AgentControlHTTPHandler* connection : open) {
            connection->disconnect(this);
            connection->abort();
            delete connection;
        }
    }

private:
    // Every connection waiting is taken at once: at the cap one goes for it, or it is closed.
    void acceptPending()
    {
        acceptQueued_ = false;
        while (server_->hasPendingConnections()) {
            QTcpSocket* socket = server_->nextPendingConnection();
            if (int(connections_.size()) >= limits_.maxOpenConnections && !makeRoom()) {
                AgentControlHTTPHandler::resetAndClose(*socket);
                socket->deleteLater();
                continue;
            }
            auto* connection = new AgentControlHTTPHandler(socket, handler_, limits_, tracing_, this);
            connections_.push_back(connection);
            connect(connection, &AgentControlHTTPHandler::closed, this, [this, connection] {
                const auto found = std::find(connections_.begin(), connections_.end(), connection);
                if (found == connections_.end())
                    return;
                connections_.erase(found);
                connection->deleteLater();
            });
        }
    }

    // Closes the connection with the least claim to its place, oldest first among equals: one
    // that was refused or is closing after its answer, else one that has shown no admitted head.
    // Each is judged on what its client has sent by now, so a client whose request is already on
    // its way is not closed for having been read late. False when every place is kept: the
    // newcomer is the one to go.
    bool makeRoom()
    {
        using Claim = AgentControlHTTPHandler::Claim;
        // Catching up may answer or close a connection, which changes the list: nothing here
        // iterates it meanwhile.
        // One poll tells which have sent anything since; only those are read.
        QList<QPointer<AgentControlHTTPHandler>> unproven;
        std::vector<pollfd> polled;
        for (AgentControlHTTPHandler* connection : connections_) {
            if (connection->claim() != Claim::Unproven)
                continue;
            unproven.append(connection);
            polled.push_back(pollfd{connection->socketDescriptor(), POLLIN, 0});
        }
        if (!polled.empty() && ::poll(polled.data(), nfds_t(polled.size()), 0) > 0) {
            for (qsizetype i = 0; i < unproven.size(); ++i) {
                if ((polled[size_t(i)].revents & POLLIN) != 0 && isOpen(unproven[i]))
                    unproven[i]->catchUp();
            }
        }
        if (int(connections_.size()) < limits_.maxOpenConnections)
            return true;
        for (const Claim wanted : {Claim::Refused, Claim::Unproven}) {
            for (AgentControlHTTPHandler* connection : connections_) {
                if (connection->claim() != wanted)
                    continue;
                // One that never proved itself leaves nothing for the kernel to wait out.
                if (wanted == Claim::Unproven)
                    connection->resetAndClose(); // closed() takes it out
                else
                    connection->abort();
                return true;
            }
        }
        return false;
    }

    bool isOpen(const QPointer<AgentControlHTTPHandler>& connection) const
    {
        return connection && std::find(connections_.begin(), connections_.end(), connection.data()) != connections_.end();
    }

    std::shared_ptr<AgentControlHTTPRequestHandler> handler_;
    AgentControlLimits limits_;
    TracingService& tracing_;
    QTcpServer* server_;
    bool acceptQueued_ = false;
    // In the order they were accepted.
    std::vector<AgentControlHTTPHandler*> connections_;
};

AgentControlHTTPServer::AgentControlHTTPServer(std::shared_ptr<AgentControlHTTPRequestHandler> handler,
                                               AgentControlLimits limits, TracingService& tracing)
    : handler_(std::move(handler))
    , limits_(limits)
    , tracing_(tracing)
{
}

AgentControlHTTPServer::~AgentControlHTTPServer()
{
    stop();
}

quint16 AgentControlHTTPServer::start()
{
    if (port_ != 0)
        return port_;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("AgentControlHTTP"));
    thread->start();
    auto* listener = new Listener(handler_, limits_, tracing_);
    listener->moveToThread(thread);
    QString error;
    quint16 port = 0;
    // Blocks for the bind only; runs no event loop here.
    QMetaObject::invokeMethod(listener, [&] { port = listener->listen(error); }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
        throw std::runtime_error(error.toStdString());
    }
    thread_ = thread;
    listener_ = listener;
    port_ = port;
    return port_;
}

void AgentControlHTTPServer::stop()
{
    if (!thread_)
        return;
    Listener* listener = listener_;
    QMetaObject::invokeMethod(
        listener,
        [listener] {
            listener->shutDown();
            delete listener;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    listener_ = nullptr;
    port_ = 0;
}

} // namespace zenquil
