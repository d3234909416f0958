#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace zenquil {

// HTTP/1.1 requests to one host over keep-alive connections, on the thread that made the
// client: no hand-over to a network thread, and each request goes out in one write. A
// request is sent once and never again (not even when a reused connection turns out
// closed), since a tool call sent twice could change the workspace twice. No proxy, no
// cookies, no redirects, no compression: what the loopback endpoint needs and nothing more.
class LoopbackHTTPClient {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Head {
        int status = 0;
        Headers headers;
        // The first field of that name (case-insensitive), if any.
        std::optional<QByteArray> header(QByteArrayView name) const;
    };

    // Called with the answer's head once, then with each piece of its body as it arrives;
    // a body handler that returns false ends the answer there (the connection is dropped).
    struct Handlers {
        std::function<void(const Head&)> head;
        std::function<bool(QByteArrayView)> body;
    };

    LoopbackHTTPClient(QString host, quint16 port);
    ~LoopbackHTTPClient();
    LoopbackHTTPClient(const LoopbackHTTPClient&) = delete;
    LoopbackHTTPClient& operator=(const LoopbackHTTPClient&) = delete;

    // Sends the request and returns once its whole answer has been handed to the handlers.
    // Host, Content-Length and the framing are added here. Throws MCPTransportError
    // ("Transport error: …") when no complete answer came, Cancelled when the token was
    // cancelled first; either way the connection is not used again.
    QCoro::Task<void> request(QByteArray method, QByteArray target, Headers headers, QByteArray body,
                              Handlers handlers, CancelToken token = {});

    // Closes every connection; requests still running fail.
    void closeAll();

private:
    struct Connection;
    struct Exchange;

    QCoro::Task<std::shared_ptr<Connection>> takeConnection(CancelToken token);
    void giveBack(const std::shared_ptr<Connection>& connection);
    void drop(const std::shared_ptr<Connection>& connection);

    QString host_;
    quint16 port_;
    std::vector<std::shared_ptr<Connection>> idle_;
    std::vector<std::shared_ptr<Connection>> busy_;
    // Wake-ups are posted here and dropped once the client is gone.
    QObject context_;
};

} // namespace zenquil
