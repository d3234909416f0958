/*
 * Plays the HTTP server for a client under test: it reads requests from local TCP connections,
 * records them and sends back whatever the test's handler decides. Bytes collect in a buffer per
 * connection until a request is complete. The request is then stored and passed to the handler,
 * and the returned answer is written out, left hanging or turned into a close. Everything runs in
 * socket signals on the thread that made the server, so nothing is served unless that thread's
 * event loop runs.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zenquil::test {

// One request as it came off the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers; // as sent
    QByteArray body;
    // Milliseconds from the server's start to the moment the whole request, body included, had
    // been read. elapsedMs() reads the same clock, so the two can be compared.
    qint64 receivedAtMs = 0;

    // Names match without regard to case. An absent header gives no value, which differs from one
    // sent empty.
    std::optional<QByteArray> header(QByteArrayView name) const
    {
        std::optional<QByteArray> found;
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                // A header sent twice gives this marker instead of one of its values, so a test
                // that expects a single value fails on the duplicate.
                if (found)
                    return QByteArray("<repeated>");
                found = value;
            }
        }
        return found;
    }
};

// What the server does with one request.
struct FakeAnswer {
    enum class Kind { Whole, Hang, OpenStream, Close };
    Kind kind = Kind::Whole;
    int code = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static FakeAnswer json(QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        // The content type goes in front of the caller's headers and replaces nothing: a
        // Content-Type passed in as well would be sent as a second field.
        headers.prepend({"Content-Type", "application/json"});
        return {Kind::Whole, 200, std::move(headers), std::move(body)};
    }
    static FakeAnswer events(QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        headers.prepend({"Content-Type", "text/event-stream"});
        return {Kind::Whole, 200, std::move(headers), std::move(body)};
    }
    static FakeAnswer withStatus(int code, QByteArray contentType = {}, QByteArray body = {},
                             QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        // An empty content type means that no such field is sent.
        if (!contentType.isEmpty())
            headers.prepend({"Content-Type", contentType});
        return {Kind::Whole, code, std::move(headers), std::move(body)};
    }
    static FakeAnswer accepted(QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        return {Kind::Whole, 202, std::move(headers), {}};
    }
    // Never answers; the connection stays open.
    static FakeAnswer hang() { return {Kind::Hang, 0, {}, {}}; }
    // An event stream that sends `body` and then stays open.
    static FakeAnswer openStream(QByteArray body = {}, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        headers.prepend({"Content-Type", "text/event-stream"});
        return {Kind::OpenStream, 200, std::move(headers), std::move(body)};
    }
    // Closes the connection without a word.
    static FakeAnswer close() { return {Kind::Close, 0, {}, {}}; }
};

// An HTTP/1.1 server on 127.0.0.1 that records every request and answers each through the
// handler, on the test thread's event loop.
class FakeMCPHTTPServer {
public:
    using Handler = std::function<FakeAnswer(const RecordedRequest&)>;

    explicit FakeMCPHTTPServer(Handler handler)
        : handler_(std::move(handler))
    {
        clock_.start();
        // Port 0 lets the system choose a free port, so servers in parallel tests do not collide.
        // port() reads the chosen one back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++openConnections_;
                QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this] { --openConnections_; });
                // The buffer outlives a single read because a request can arrive in pieces. The
                // read handler's copy of the pointer keeps it alive as long as the socket's
                // connection to that handler.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                // Deletion waits for the event loop, since the socket is still emitting its own
                // signal at this point.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QByteArray endpoint() const { return "http://127.0.0.1:" + QByteArray::number(port()) + "/mcp"; }
    // This is the live list, which grows as the event loop runs. The overload with a method
    // returns a copy that stays as it was.
    const QList<RecordedRequest>& requests() const { return requests_; }
    QList<RecordedRequest> requests(QByteArrayView method) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& request : requests_) {
            if (request.method == method)
                out.append(request);
        }
        return out;
    }
    qint64 elapsedMs() const { return clock_.elapsed(); }
    // Connections the client has not closed yet; once none is left, every request it sent
    // has been read.
    int openConnections() const { return openConnections_; }

private:
    // Takes as many complete requests off the front of the buffer as it holds, so two that arrive
    // in one read are both answered, in order. An incomplete one stays in the buffer untouched,
    // and its head is parsed again when more bytes come.
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            RecordedRequest request;
            // value() gives an empty string for a missing part, so a malformed request line is
            // recorded with empty fields rather than read out of range.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            // Stays zero when no Content-Length is sent, and the request then ends with its blank
            // line.
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // The head was split at LF alone, so lines still carry the CR of their CRLF.
                const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
                const qsizetype colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = line.left(colon);
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            // The 4 is the blank line's "\r\n\r\n". With the head ending at 50 and a length of 10,
            // the request is whole once 64 bytes are there.
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            // Only this request's bytes go. What follows them is the start of the next one.
            buffer.remove(0, end + 4 + length);
            request.receivedAtMs = clock_.elapsed();
            // Stored before the handler runs, so a handler that looks at requests() finds the
            // current request as the last entry.
            requests_.append(request);
            answer(socket, handler_(request));
        }
    }

    static void answer(QTcpSocket* socket, const FakeAnswer& reply)
    {
        switch (reply.kind) {
        case FakeAnswer::Kind::Hang:
            // Nothing is written and the socket stays open, so the client is left waiting.
            return;
        case FakeAnswer::Kind::Close:
            socket->disconnectFromHost();
            return;
        case FakeAnswer::Kind::Whole:
        case FakeAnswer::Kind::OpenStream:
            break;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.code) + " Fake\r\n";
        for (const auto& [name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        if (reply.kind == FakeAnswer::Kind::Whole) {
            // The length tells the client where the body ends, so the connection can stay open for
            // its next request.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
        } else {
            // No zero-length chunk is ever sent, so to the client the stream has not ended.
            out += "Transfer-Encoding: chunked\r\n\r\n";
            // An empty body must be skipped, because its chunk would have size 0 and end the
            // stream. Sizes are in hex, so 26 bytes are announced as 1a.
            if (!reply.body.isEmpty())
                out += QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n";
        }
        socket->write(out);
    }

    Handler handler_;
    QTcpServer server_;
    QList<RecordedRequest> requests_;
    QElapsedTimer clock_;
    int openConnections_ = 0;
};

} // namespace zenquil::test
