#include "AgentControl/Server/AgentControlHTTPServer.h"

#include "AgentControl/Server/AgentControlHTTPHandler.h"
#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "Platform/Tracing/TracingService.h"

#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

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
            if (connections_.size() >= limits_.maxOpenConnections) {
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
