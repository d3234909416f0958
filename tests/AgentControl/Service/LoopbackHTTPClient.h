#pragma once

#include "support/TestDeadline.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace zenquil::test {

// One HTTP answer as it came off the wire.
struct LoopbackReply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    bool complete = false; // the last chunk came

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // The JSON payloads of the server-sent events in the body.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> out;
        for (const QByteArray& block : body.split('\n')) {
            if (block.startsWith("data: "))
                out.append(QJsonDocument::fromJson(block.mid(6)).object());
        }
        return out;
    }
    // The first event's payload, else the JSON body.
    const QJsonObject message() const
    {
        const QList<QJsonObject> all = events();
        return all.isEmpty() ? json() : all.first();
    }
    QString errorMessage() const { return message().value("error").toObject().value("message").toString(); }
};

// A client that speaks HTTP/1.1 by hand over loopback and keeps the test thread's event loop
// running while it waits, so work the server hands to this thread gets done meanwhile.
class LoopbackHTTPClient {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    explicit LoopbackHTTPClient(quint16 port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        // Tests check connected() themselves. Blocking, so the request can follow the moment
        // the connection stands (the server runs on threads of its own).
        (void)socket_.waitForConnected(zenquil::testing::scaledDeadlineMs(3000));
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    // A request's head, up to and with its blank line.
    static QByteArray head(const QByteArray& method, const QByteArray& target, const Headers& headers,
                           const QByteArray& body)
    {
        QByteArray out = method + " " + target + " HTTP/1.1\r\n";
        for (const auto& [name, value] : headers)
            out += name + ": " + value + "\r\n";
        if (!body.isEmpty() || method == "POST")
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return out + "\r\n";
    }

    void send(const QByteArray& method, const QByteArray& target, const Headers& headers, const QByteArray& body)
    {
        write(head(method, target, headers, body) + body);
    }

    void write(const QByteArray& bytes)
    {
        socket_.write(bytes);
        socket_.flush();
    }

    // The next answer, head and body.
    std::optional<LoopbackReply> read(int timeoutMs = 5000)
    {
        std::optional<LoopbackReply> reply = readHead(timeoutMs);
        if (reply)
            readBody(*reply, timeoutMs);
        return reply;
    }

    // The next answer's head only (a stream that stays open).
    std::optional<LoopbackReply> readHead(int timeoutMs = 5000)
    {
        if (!zenquil::testing::waitForCondition([this] { return fill(), buffer_.contains("\r\n\r\n"); }, timeoutMs))
            return std::nullopt;
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        LoopbackReply reply;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        reply.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        buffer_.remove(0, end + 4);
        return reply;
    }

    // The rest of an answer whose head was read: its chunks up to the last one.
    void readBody(LoopbackReply& reply, int timeoutMs = 5000)
    {
        // reply.complete tells whether the last chunk came in time.
        (void)zenquil::testing::waitForCondition([&] {
            fill();
            while (true) {
                const qsizetype lineEnd = buffer_.indexOf("\r\n");
                if (lineEnd < 0)
                    return false;
                bool ok = false;
                const qsizetype size = buffer_.left(lineEnd).toLongLong(&ok, 16);
                if (!ok || buffer_.size() < lineEnd + 2 + size + 2)
                    return false;
                reply.body += buffer_.mid(lineEnd + 2, size);
                buffer_.remove(0, lineEnd + 2 + size + 2);
                if (size == 0) {
                    reply.complete = true;
                    return true;
                }
            }
        }, timeoutMs);
    }

    std::optional<LoopbackReply> request(const QByteArray& method, const QByteArray& target, const Headers& headers,
                                         const QByteArray& body = {}, int timeoutMs = 5000)
    {
        send(method, target, headers, body);
        return read(timeoutMs);
    }

private:
    void fill() { buffer_ += socket_.readAll(); }

    QTcpSocket socket_;
    QByteArray buffer_;
};

// One JSON-RPC request body.
inline QByteArray rpc(const QByteArray& method, const QByteArray& params, const QByteArray& id)
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
}
inline QByteArray rpc(const QByteArray& method, const QByteArray& params, int id)
{
    return rpc(method, params, QByteArray::number(id));
}

// Initialises an MCP session on the endpoint at `port` with the bearer token; the headers
// every later request of the session carries (without a session id if that failed).
inline LoopbackHTTPClient::Headers openMCPSession(LoopbackHTTPClient& client, int port, const QByteArray& token)
{
    LoopbackHTTPClient::Headers headers{{"Host", "127.0.0.1:" + QByteArray::number(port)},
                                        {"Authorization", "Bearer " + token},
                                        {"Accept", "application/json, text/event-stream"},
                                        {"Content-Type", "application/json"},
                                        {"MCP-Protocol-Version", "2025-06-18"}};
    const auto opened = client.request(
        "POST", "/mcp", headers,
        rpc("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}})",
            1));
    EXPECT_TRUE(opened && opened->status == 200);
    headers.append({"MCP-Session-Id", opened ? opened->header("MCP-Session-Id") : QByteArray()});
    return headers;
}

} // namespace zenquil::test
