#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <vector>

namespace zenquil::testing {

// A loopback HTTP server that records each request and answers it through a handler. A
// handler that writes nothing holds the connection open; it may keep the socket to stream.
class LoopbackHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };
    using Handler = std::function<void(const Request&, QTcpSocket&)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(*socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    int port() const { return server_.serverPort(); }

    static QByteArray response(int status, const QByteArray& body, const QByteArray& extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

    QList<Request> requests;
    int connections = 0;
    // Connections whose bytes the server keeps: a server taking many connections must not
    // keep one buffer for each it ever had.
    int bufferedConnections() const { return int(buffers_.size()); }

private:
    void read(QTcpSocket& socket)
    {
        std::erase_if(buffers_, [](const Buffer& kept) { return !kept.socket; });
        auto kept = std::find_if(buffers_.begin(), buffers_.end(), [&](const Buffer& b) { return b.socket == &socket; });
        if (kept == buffers_.end())
            kept = buffers_.insert(buffers_.end(), Buffer{&socket, {}});
        QByteArray& buffer = kept->bytes;
        buffer += socket.readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < headerEnd + 4 + length)
                return;
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            requests << request;
            handler_(request, socket);
        }
    }

    // The bytes of a request not yet whole, by connection; one whose connection is gone is
    // dropped at the next read.
    struct Buffer {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
    };

    Handler handler_;
    QTcpServer server_;
    std::vector<Buffer> buffers_;
};

} // namespace zenquil::testing
