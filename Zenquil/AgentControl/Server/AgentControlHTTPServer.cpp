#include "AgentControl/Server/AgentControlHTTPServer.h"

#include "AgentControl/Server/AgentControlHTTPHandler.h"
#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "Platform/Tracing/TracingService.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace zenquil {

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
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, &Listener::acceptPending);
    }

    // The bound port, or 0 with the reason in error.
    quint16 listen(QString& error)
    {
        server_->setListenBacklogSize(128);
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
        const auto open = connections_;
        connections_.clear();
        for (AgentControlHTTPHandler* connection : open) {
            connection->disconnect(this);
            connection->abort();
            delete connection;
        }
    }

private:
    void acceptPending()
    {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            if (connections_.size() >= limits_.maxOpenConnections && !makeRoom()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto* connection = new AgentControlHTTPHandler(socket, handler_, limits_, tracing_, this);
            connections_.insert(connection);
            connect(connection, &AgentControlHTTPHandler::closed, this, [this, connection] {
                if (connections_.remove(connection))
                    connection->deleteLater();
            });
        }
    }

    // Which stages give up their place first; nothing for a connection that keeps it.
    static std::optional<int> roomRank(const AgentControlHTTPHandler& connection)
    {
        using Stage = AgentControlHTTPHandler::Stage;
        if (connection.isAdmitted())
            return std::nullopt;
        switch (connection.stage()) {
        case Stage::AwaitingHead: return 0;
        case Stage::AwaitingBody: return 1;
        case Stage::Idle: return 2;
        case Stage::Busy:
        case Stage::Closing: return std::nullopt;
        }
        return std::nullopt;
    }

    // Closes the connection that has waited longest without carrying an admitted request,
    // parts of heads before unfinished bodies before idle ones. Each is judged on what its
    // client has sent by now, so a client whose whole request is already on its way is not
    // closed for having been read late. False when every connection keeps its place.
    bool makeRoom()
    {
        struct Candidate {
            QPointer<AgentControlHTTPHandler> connection;
            int rank;
            std::chrono::steady_clock::time_point since;
        };
        QList<Candidate> candidates;
        for (AgentControlHTTPHandler* connection : std::as_const(connections_)) {
            if (const std::optional<int> rank = roomRank(*connection))
                candidates.append({connection, *rank, connection->stageSince()});
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.since < b.since;
        });
        // Catching up may answer or close a connection, which changes the set: nothing here
        // iterates it meanwhile.
        AgentControlHTTPHandler* victim = nullptr;
        std::optional<Candidate> fallback;
        for (const Candidate& candidate : std::as_const(candidates)) {
            AgentControlHTTPHandler* connection = candidate.connection.data();
            if (!connection || !connections_.contains(connection))
                continue;
            connection->catchUp();
            if (connections_.size() < limits_.maxOpenConnections)
                return true; // it closed itself
            const std::optional<int> rank = roomRank(*connection);
            if (rank == candidate.rank) {
                victim = connection;
                break;
            }
            if (rank && (!fallback || *rank < fallback->rank))
                fallback = Candidate{connection, *rank, connection->stageSince()};
        }
        if (!victim && fallback && fallback->connection && connections_.contains(fallback->connection.data()))
            victim = fallback->connection.data();
        if (!victim)
            return connections_.size() < limits_.maxOpenConnections;
        victim->abort(); // closed() takes it out of the set
        return true;
    }

    std::shared_ptr<AgentControlHTTPRequestHandler> handler_;
    AgentControlLimits limits_;
    TracingService& tracing_;
    QTcpServer* server_;
    QSet<AgentControlHTTPHandler*> connections_;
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
