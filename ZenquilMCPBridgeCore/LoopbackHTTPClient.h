#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace zenquil {

// HTTP/1.1 requests to one host over keep-alive connections, on the thread that made the
// client: no hand-over to a network thread, and each request goes out in one write. Only a
// GET or HEAD is ever sent twice: once more on a fresh connection when a reused one failed
// before any byte of its answer came (the server had closed it unsaid); anything else is sent
// once, since a tool call sent twice could change the workspace twice. No proxy, no cookies,
// no redirects, no compression: what the loopback endpoint needs and nothing more.
// What the server sends is bounded here: one read takes at most kReadSliceBytes, the heads
// (interim ones included) and each chunk line have a cap, an answer may have a cap on its
// bytes (framing included) and a whole deadline, and nothing is read ahead of the handlers.
class LoopbackHTTPClient {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // The most bytes taken from a connection at once.
    static constexpr qint64 kReadSliceBytes = 64 * 1024;

    struct Head {
        int status = 0;
        Headers headers;
        // The first field of that name (case-insensitive), if any.
        std::optional<QByteArray> header(QByteArrayView name) const;
    };

    // Called with the answer's head once, then with each piece of its body as it arrives;
    // a handler that returns false ends the answer there (the connection is dropped).
    struct Handlers {
        std::function<bool(const Head&)> head;
        std::function<bool(QByteArrayView)> body;
    };

    // Lets a reader that falls behind hold an answer back: while held, nothing more is read
    // from the connection, so the server waits, and the idle time-out does not run.
    class Flow {
    public:
        void hold();
        void release();
        bool held() const { return held_; }

    private:
        friend class LoopbackHTTPClient;
        bool held_ = false;
        std::function<void()> changed_;
    };

    struct Pacing {
        // The request fails when no byte came for this long; zero waits for ever.
        std::chrono::milliseconds idleTimeout{0};
        std::shared_ptr<Flow> flow;
        // The request fails when it has not ended this long after it started, however the
        // server paces it (held answers included); zero: no such bound.
        std::chrono::milliseconds deadline{0};
        // The most bytes of the answer after its head, chunk lines, extensions and trailers
        // included; past it the request fails with answerTooLargeMessage(). Zero: no bound.
        qint64 answerBytes = 0;
    };

    // The most bytes of heads one answer may send, its interim (1xx) heads included.
    static constexpr qsizetype kMaxHeadBytes = 65536;

    // The detail of the failure past Pacing::answerBytes.
    static QString answerTooLargeMessage();

    LoopbackHTTPClient(QString host, quint16 port);
    ~LoopbackHTTPClient();
    LoopbackHTTPClient(const LoopbackHTTPClient&) = delete;
    LoopbackHTTPClient& operator=(const LoopbackHTTPClient&) = delete;

    // Sends the request and returns once its whole answer has been handed to the handlers.
    // Host, Content-Length and the framing are added here. Throws MCPTransportError
    // ("Transport error: …", "The request timed out." as its detail after the idle time-out)
    // when no complete answer came, Cancelled when the token was cancelled first; either way
    // the connection is not used again.
    QCoro::Task<void> request(QByteArray method, QByteArray target, Headers headers, QByteArray body,
                              Handlers handlers, CancelToken token, Pacing pacing);
    QCoro::Task<void> request(QByteArray method, QByteArray target, Headers headers, QByteArray body,
                              Handlers handlers, CancelToken token = {})
    {
        return request(std::move(method), std::move(target), std::move(headers), std::move(body),
                       std::move(handlers), std::move(token), Pacing());
    }

    // What the connections in use hold read and not yet handed to a handler.
    qint64 heldBytes() const;
    // Connections open, in use or kept for the next request.
    int connectionCount() const { return int(idle_.size() + busy_.size()); }
    // Requests started and not yet ended.
    int requestsInFlight() const { return requestsInFlight_; }
    // The most bytes one read of an ended answer moved within its buffer: what the read's
    // frames left unread, less than a slice, however small the frames.
    qint64 peakBytesMovedPerRead() const { return peakBytesMovedPerRead_; }

    // Closes every connection; requests still running fail.
    void closeAll();

private:
    struct Connection;
    struct Exchange;

    // fresh: never one kept from an earlier request. *reused tells which it was.
    QCoro::Task<std::shared_ptr<Connection>> takeConnection(CancelToken token, bool fresh, bool* reused);

    void giveBack(const std::shared_ptr<Connection>& connection);
    void drop(const std::shared_ptr<Connection>& connection);

    QString host_;
    quint16 port_;
    std::vector<std::shared_ptr<Connection>> idle_;
    std::vector<std::shared_ptr<Connection>> busy_;
    int requestsInFlight_ = 0;
    qint64 peakBytesMovedPerRead_ = 0;
    // Wake-ups are posted here and dropped once the client is gone.
    QObject context_;
};

} // namespace zenquil
