#include "ZenquilMCPBridgeCore/LoopbackHTTPClient.h"

#include "Support/Async.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

namespace zenquil {

namespace {

constexpr qsizetype maximumHeadBytes = 65536;

QString closedBeforeAnswering()
{
    return QStringLiteral("The server closed the connection before answering.");
}

// Wakes one waiting coroutine on a later turn of the loop, never inside the signal that
// reported the news: the coroutine may then drop the socket that sent it.
struct Wake {
    ResumeSlot slot;
    bool ready = false;

    static void post(const std::shared_ptr<Wake>& wake, QObject* context)
    {
        wake->ready = true;
        postTo(context, [wake] { wake->slot.resume(); });
    }
};

} // namespace

std::optional<QByteArray> LoopbackHTTPClient::Head::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

struct LoopbackHTTPClient::Connection {
    QTcpSocket* socket = nullptr;
    // While idle: drops the connection when the server closes it or sends anything.
    QList<QMetaObject::Connection> idleWatch;

    ~Connection()
    {
        for (const QMetaObject::Connection& watch : idleWatch)
            QObject::disconnect(watch);
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
};

// One answer being read.
struct LoopbackHTTPClient::Exchange {
    enum class Stage { Head, Chunk, ChunkData, ChunkEnd, Trailers, Length, UntilClose, Done };

    Handlers handlers;
    Stage stage = Stage::Head;
    QByteArray buffer;
    qint64 remaining = 0;
    bool headSeen = false;
    bool keepAlive = true;
    std::optional<QString> failure;
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();

    void finish(QObject* context, std::optional<QString> error = std::nullopt)
    {
        if (stage == Stage::Done)
            return;
        stage = Stage::Done;
        failure = std::move(error);
        if (failure)
            keepAlive = false;
        Wake::post(wake, context);
    }

    // Hands on what can be handed on; false when the body handler ended the answer.
    bool deliver(QByteArrayView bytes)
    {
        if (bytes.isEmpty() || !handlers.body)
            return true;
        if (handlers.body(bytes))
            return true;
        keepAlive = false;
        return false;
    }

    void feed(QObject* context)
    {
        for (;;) {
            switch (stage) {
            case Stage::Done:
                return;
            case Stage::Head: {
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (buffer.size() > maximumHeadBytes)
                        finish(context, QStringLiteral("The server's answer head is too large."));
                    return;
                }
                if (!readHead(buffer.left(end))) {
                    finish(context, QStringLiteral("The server's answer could not be read."));
                    return;
                }
                buffer.remove(0, end + 4);
                continue;
            }
            case Stage::Chunk: {
                const qsizetype end = buffer.indexOf("\r\n");
                if (end < 0)
                    return;
                QByteArray size = buffer.left(end);
                if (const qsizetype extension = size.indexOf(';'); extension >= 0)
                    size.truncate(extension);
                bool ok = false;
                remaining = size.trimmed().toLongLong(&ok, 16);
                buffer.remove(0, end + 2);
                if (!ok || remaining < 0) {
                    finish(context, QStringLiteral("The server's answer could not be read."));
                    return;
                }
                stage = remaining == 0 ? Stage::Trailers : Stage::ChunkData;
                continue;
            }
            case Stage::ChunkData:
            case Stage::Length: {
                const qsizetype count = qsizetype(std::min<qint64>(remaining, buffer.size()));
                if (!deliver(QByteArrayView(buffer).first(count))) {
                    finish(context);
                    return;
                }
                // What the handler set off may have ended the request meanwhile.
                if (stage == Stage::Done)
                    return;
                buffer.remove(0, count);
                remaining -= count;
                if (remaining > 0)
                    return;
                if (stage == Stage::Length) {
                    finish(context);
                    return;
                }
                stage = Stage::ChunkEnd;
                continue;
            }
            case Stage::ChunkEnd:
                if (buffer.size() < 2)
                    return;
                if (!buffer.startsWith("\r\n")) {
                    finish(context, QStringLiteral("The server's answer could not be read."));
                    return;
                }
                buffer.remove(0, 2);
                stage = Stage::Chunk;
                continue;
            case Stage::Trailers: {
                const qsizetype end = buffer.indexOf("\r\n");
                if (end < 0)
                    return;
                buffer.remove(0, end + 2);
                if (end == 0)
                    finish(context);
                continue;
            }
            case Stage::UntilClose:
                if (!deliver(buffer)) {
                    finish(context);
                    return;
                }
                if (stage != Stage::Done)
                    buffer.clear();
                return;
            }
        }
    }

    bool readHead(const QByteArray& text)
    {
        const QList<QByteArray> lines = text.split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        if (parts.size() < 2 || !parts[0].startsWith("HTTP/1."))
            return false;
        bool ok = false;
        Head head;
        head.status = parts[1].toInt(&ok);
        if (!ok || head.status < 100 || head.status > 999)
            return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // An interim answer: the real one follows.
        if (head.status < 200)
            return true;
        headSeen = true;
        keepAlive = parts[0] == "HTTP/1.1"
                    && !head.header("Connection").value_or(QByteArray()).toLower().contains("close");
        if (head.header("Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked")) {
            stage = Stage::Chunk;
        } else if (const std::optional<QByteArray> length = head.header("Content-Length")) {
            remaining = length->trimmed().toLongLong(&ok);
            if (!ok || remaining < 0)
                return false;
            stage = Stage::Length;
        } else if (head.status == 204 || head.status == 304) {
            remaining = 0;
            stage = Stage::Length;
        } else {
            keepAlive = false;
            stage = Stage::UntilClose;
        }
        if (handlers.head)
            handlers.head(head);
        return true;
    }
};

LoopbackHTTPClient::LoopbackHTTPClient(QString host, quint16 port)
    : host_(std::move(host))
    , port_(port)
{
}

LoopbackHTTPClient::~LoopbackHTTPClient()
{
    closeAll();
}

void LoopbackHTTPClient::closeAll()
{
    idle_.clear();
    for (const std::shared_ptr<Connection>& connection : busy_) {
        if (connection->socket)
            connection->socket->abort();
    }
}

void LoopbackHTTPClient::drop(const std::shared_ptr<Connection>& connection)
{
    std::erase(busy_, connection);
    std::erase(idle_, connection);
}

void LoopbackHTTPClient::giveBack(const std::shared_ptr<Connection>& connection)
{
    std::erase(busy_, connection);
    if (connection->socket->state() != QAbstractSocket::ConnectedState || connection->socket->bytesAvailable() > 0)
        return;
    const std::weak_ptr<Connection> weak = connection;
    const auto forget = [this, weak] {
        // Later, never inside the socket's own signal.
        postTo(&context_, [this, weak] {
            if (const std::shared_ptr<Connection> gone = weak.lock())
                std::erase(idle_, gone);
        });
    };
    connection->idleWatch = {
        QObject::connect(connection->socket, &QTcpSocket::disconnected, &context_, forget),
        QObject::connect(connection->socket, &QTcpSocket::readyRead, &context_, forget),
    };
    idle_.push_back(connection);
}

QCoro::Task<std::shared_ptr<LoopbackHTTPClient::Connection>> LoopbackHTTPClient::takeConnection(CancelToken token)
{
    while (!idle_.empty()) {
        std::shared_ptr<Connection> connection = std::move(idle_.back());
        idle_.pop_back();
        for (const QMetaObject::Connection& watch : connection->idleWatch)
            QObject::disconnect(watch);
        connection->idleWatch.clear();
        if (connection->socket->state() == QAbstractSocket::ConnectedState && connection->socket->bytesAvailable() == 0) {
            busy_.push_back(connection);
            co_return connection;
        }
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = new QTcpSocket();
    connection->socket->setProxy(QNetworkProxy::NoProxy);
    busy_.push_back(connection);
    auto wake = std::make_shared<Wake>();
    QObject* context = &context_;
    const QMetaObject::Connection connected = QObject::connect(
        connection->socket, &QTcpSocket::connected, &context_, [wake, context] { Wake::post(wake, context); });
    const QMetaObject::Connection failed = QObject::connect(
        connection->socket, &QTcpSocket::errorOccurred, &context_, [wake, context] { Wake::post(wake, context); });
    QPointer<QObject> guard(&context_);
    CancelRegistration registration(token, [wake, guard] {
        if (guard)
            Wake::post(wake, guard.data());
    });
    connection->socket->connectToHost(host_, port_);
    if (!wake->ready)
        co_await wake->slot.wait();
    QObject::disconnect(connected);
    QObject::disconnect(failed);
    if (token.isCancelled()) {
        drop(connection);
        throw Cancelled();
    }
    if (connection->socket->state() != QAbstractSocket::ConnectedState) {
        const QString error = connection->socket->errorString();
        drop(connection);
        throw MCPTransportError::transport(error);
    }
    connection->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return connection;
}

QCoro::Task<void> LoopbackHTTPClient::request(QByteArray method, QByteArray target, Headers headers, QByteArray body,
                                              Handlers handlers, CancelToken token)
{
    token.throwIfCancelled();
    const std::shared_ptr<Connection> connection = co_await takeConnection(token);

    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: " + host_.toUtf8() + ':' + QByteArray::number(port_)
                      + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;

    auto exchange = std::make_shared<Exchange>();
    exchange->handlers = std::move(handlers);
    QObject* context = &context_;
    QTcpSocket* socket = connection->socket;
    const auto onData = [exchange, socket, context] {
        if (exchange->stage == Exchange::Stage::Done)
            return;
        exchange->buffer.append(socket->readAll());
        exchange->feed(context);
    };
    const auto onEnd = [exchange, socket, context, onData] {
        onData();
        if (exchange->stage == Exchange::Stage::Done)
            return;
        if (exchange->stage == Exchange::Stage::UntilClose) {
            exchange->finish(context);
            return;
        }
        const bool closed = socket->error() == QAbstractSocket::RemoteHostClosedError
                            || socket->state() == QAbstractSocket::UnconnectedState;
        if (!exchange->headSeen)
            exchange->finish(context, closed ? closedBeforeAnswering() : socket->errorString());
        else
            exchange->finish(context, QStringLiteral("The server closed the connection before the answer was complete."));
    };
    const QList<QMetaObject::Connection> watches{
        QObject::connect(socket, &QTcpSocket::readyRead, &context_, onData),
        QObject::connect(socket, &QTcpSocket::disconnected, &context_, onEnd),
        QObject::connect(socket, &QTcpSocket::errorOccurred, &context_, onEnd),
    };
    QPointer<QObject> guard(&context_);
    bool cancelled = false;
    CancelRegistration registration(token, [exchange, guard, &cancelled] {
        cancelled = true;
        if (guard)
            exchange->finish(guard.data(), QStringLiteral("cancelled"));
    });

    if (socket->write(text) != text.size() || !socket->flush())
        exchange->finish(context, socket->errorString());
    // Whatever came before the watches were in place.
    if (socket->bytesAvailable() > 0)
        onData();
    if (socket->state() != QAbstractSocket::ConnectedState)
        onEnd();
    if (!exchange->wake->ready)
        co_await exchange->wake->slot.wait();
    for (const QMetaObject::Connection& watch : watches)
        QObject::disconnect(watch);

    if (exchange->keepAlive && !cancelled && !exchange->failure)
        giveBack(connection);
    else
        drop(connection);
    if (cancelled)
        throw Cancelled();
    if (exchange->failure)
        throw MCPTransportError::transport(*exchange->failure);
}

} // namespace zenquil
