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
#include <QTimer>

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
        , roomTimer_(new QTimer(this))
    {
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, &Listener::acceptPending);
        roomTimer_->setSingleShot(true);
        connect(roomTimer_, &QTimer::timeout, this, &Listener::acceptPending);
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
        roomTimer_->stop();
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
    enum class Room {
        Made,
        Later, // the room timer or a connection's close tries again
        None,  // every place is kept
    };

    void acceptPending()
    {
        while (server_->hasPendingConnections()) {
            if (connections_.size() >= limits_.maxOpenConnections) {
                const Room room = makeRoom();
                if (room == Room::Later)
                    return; // it waits, unread, behind the ones before it
                if (room == Room::None) {
                    QTcpSocket* refused = server_->nextPendingConnection();
                    refused->abort();
                    refused->deleteLater();
                    continue;
                }
            }
            QTcpSocket* socket = server_->nextPendingConnection();
            auto* connection = new AgentControlHTTPHandler(socket, handler_, limits_, tracing_, this);
            connections_.insert(connection);
            connect(connection, &AgentControlHTTPHandler::closed, this, [this, connection] {
                if (connections_.remove(connection))
                    connection->deleteLater();
                tryAgainLater();
            });
            connect(connection, &AgentControlHTTPHandler::refused, this, &Listener::tryAgainLater);
        }
    }

    // Never from inside a connection's own call: catching up below may have started it.
    void tryAgainLater()
    {
        if (server_->hasPendingConnections())
            QMetaObject::invokeMethod(this, &Listener::acceptPending, Qt::QueuedConnection);
    }

    // Closes the connection that has the least claim to its place: one whose request failed
    // admission, else the oldest that has shown no admitted head yet and has had
    // firstHeadGrace to send one. Each is judged on what its client has sent by now, so a
    // client whose whole request is already on its way is not closed for having been read
    // late. A fresh connection is never closed for a later one: when every place is kept or
    // still in its grace, the later one waits unaccepted, in order of arrival, so renewing
    // connections cannot push out one that came before them.
    Room makeRoom()
    {
        // Catching up may answer or close a connection, which changes the set: nothing here
        // iterates it meanwhile.
        QList<QPointer<AgentControlHTTPHandler>> unkept;
        for (AgentControlHTTPHandler* connection : std::as_const(connections_)) {
            if (connection->claim() != AgentControlHTTPHandler::Claim::Kept)
                unkept.append(connection);
        }
        for (const QPointer<AgentControlHTTPHandler>& connection : std::as_const(unkept)) {
            if (connection && connections_.contains(connection.data()))
                connection->catchUp();
        }
        if (connections_.size() < limits_.maxOpenConnections)
            return Room::Made;

        using Claim = AgentControlHTTPHandler::Claim;
        const auto now = std::chrono::steady_clock::now();
        AgentControlHTTPHandler* victim = nullptr;
        Claim victimClaim = Claim::Kept;
        std::optional<std::chrono::steady_clock::time_point> nextDue;
        for (AgentControlHTTPHandler* connection : std::as_const(connections_)) {
            const Claim claim = connection->claim();
            if (claim == Claim::Kept)
                continue;
            if (claim == Claim::Unproven) {
                const auto due = connection->acceptedAt() + limits_.firstHeadGrace;
                if (due > now) {
                    nextDue = nextDue ? std::min(*nextDue, due) : due;
                    continue;
                }
            }
            const bool before = !victim || (claim == victimClaim ? connection->acceptedAt() < victim->acceptedAt()
                                                                 : claim == Claim::Refused);
            if (before) {
                victim = connection;
                victimClaim = claim;
            }
        }
        if (victim) {
            victim->abort(); // closed() takes it out of the set
            return Room::Made;
        }
        if (!nextDue)
            return Room::None;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextDue - now);
        roomTimer_->start(int(std::clamp<qint64>(wait.count(), 1, 2147483647)));
        return Room::Later;
    }

    std::shared_ptr<AgentControlHTTPRequestHandler> handler_;
    AgentControlLimits limits_;
    TracingService& tracing_;
    QTcpServer* server_;
    QTimer* roomTimer_;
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
