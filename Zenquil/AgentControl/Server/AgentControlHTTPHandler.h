#pragma once

#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "AgentControl/Server/AgentControlHTTPRequestParser.h"
#include "AgentControl/Server/AgentControlLimits.h"
#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/HTTPResponseFraming.h"
#include "ZenquilMCPBridgeCore/MCPHTTPResponse.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;
class QTimer;

namespace zenquil {

class AgentControlHTTPRequestHandler;
class TracingService;

// One accepted connection of the Agent Control listener, living on the server's thread. Parses
// one request at a time, hands it to the request handler raced against the request time-out
// and writes the answer, whole or as a stream flushed chunk by chunk. What a stream has ready
// at once goes out in one write; the head of a request's answer waits briefly for the answer.
//
// Reading stops at the end of each request: bytes that came after it (a pipelined request)
// are parsed only once the answer has been written, so requests are answered in order and
// nothing is dropped. The connection stays open after an answer, except:
//   - it never carried an admitted request: closed once the answer is written, so that a
//     client without a credential holds no place idle;
//   - malformed HTTP: 400 and close; a head over maxRequestHeadBytes: 431 and close;
//   - a declared Content-Length over maxRequestBodyBytes: 413 right after the head, and close;
//   - no whole request (head and body) within requestHeadTimeout of accepting or of the last
//     answer having left the write buffer: close; before the connection carried an admitted
//     request, no whole head within partialHeadTimeout: close too;
//   - bytes of an answer in the write buffer that the socket takes none of for
//     responseWriteIdleTimeout, or that wait longer in all than responseWriteTimeout() of
//     them: reset, and they are dropped;
//   - the request asked for "Connection: close": closed once its answer is written;
//   - a stream past maxResponseBodyBytes: cut off and closed;
//   - HTTP/1.0 streams end with the close; upgrade requests are answered, then closed.
class AgentControlHTTPHandler final : public QObject {
    Q_OBJECT
public:
    // Takes the socket over.
    AgentControlHTTPHandler(QTcpSocket* socket, std::shared_ptr<AgentControlHTTPRequestHandler> application,
                            AgentControlLimits limits, TracingService& tracing, QObject* parent = nullptr);
    ~AgentControlHTTPHandler() override;

    // Aborts the connection; closed() follows.
    void abort();
    // Aborts with a reset (zero linger), so that the kernel frees the connection at once
    // rather than waiting out its close; closed() follows.
    void resetAndClose();
    static void resetAndClose(QTcpSocket& socket);

    // The credential whose admitted head the connection showed first (a key from
    // AgentControlHTTPRequestHandler::credentialOfHead); nothing while it has shown none, and
    // the listener counts it among the clients without a token.
    const std::optional<QByteArray>& credential() const { return credential_; }
    // Called when the connection shows its credential, before its request goes on: false
    // closes the connection at once (its credential has no place for it).
    void setCredentialCheck(std::function<bool(AgentControlHTTPHandler&)> check) { credentialCheck_ = std::move(check); }

    // What the connection's place rests on, for the listener's choice of whom to close for room.
    enum class Claim {
        Busy,     // a request of its credential is on its way, being answered or draining
        Idle,     // of a credential, between its requests
        Refused,  // never admitted, and its request's head failed admission or it is closing
        Unproven, // without a credential, and nothing or part of a head came yet
    };
    Claim claim() const;
    // Since when the connection has been idle (accepting or its last answer having left).
    std::chrono::steady_clock::time_point idleSince() const { return idleSince_; }
    // The socket's descriptor, -1 once closed.
    int socketDescriptor() const;
    // Reads and parses what the client has already sent, so that the claim is up to date.
    // May answer, or close the connection (closed() is emitted).
    void catchUp();

signals:
    // Once, when the connection has gone; the owner deletes the handler later.
    void closed();

private:
    using Version = HTTPResponseFraming::Version;

    void readAvailable();
    void parsePending();
    void startRequest(AgentControlHTTPRequest request, bool bodyTooLarge, Version version);
    void respond(MCPHTTPResponse response, Version version);
    void writeWhole(const MCPHTTPResponse& response, Version version);
    static QCoro::Task<void> writeStream(QPointer<AgentControlHTTPHandler> self, MCPHTTPResponse response,
                                         Version version, AgentControlLimits limits, TracingService* tracing);
    static QCoro::Task<void> runApplication(QPointer<AgentControlHTTPHandler> self,
                                            std::shared_ptr<AgentControlHTTPRequestHandler> application,
                                            AgentControlHTTPRequest request, CancelToken cancel,
                                            std::shared_ptr<class HTTPResponseRace> race, Version version);
    void requestTimedOut();
    void endResponse();
    void refuseAndClose(int status);
    void closeGracefully();
    void finish();
    void writeAndFlush(const QByteArray& bytes);
    void flushPendingOut();
    // False when the connection was closed for want of a place.
    bool judgeHead(const AgentControlHTTPRequest& head);
    void restartHeadTimer();
    void armHeadTimer(std::chrono::milliseconds timeout);
    void takeNextRequest();
    void noteBuffered(qint64 bytes);
    void writeProgressed();

    QTcpSocket* socket_;
    std::shared_ptr<AgentControlHTTPRequestHandler> application_;
    AgentControlLimits limits_;
    TracingService& tracing_;
    QTimer* headTimer_;
    // The time-out of the request in flight, raced against its answer.
    QTimer* requestTimer_;
    std::shared_ptr<class HTTPResponseRace> requestRace_;
    Version requestVersion_{1, 1};
    // Bytes of the streamed answer not yet written, and what writes them if the stream is slow.
    QByteArray pendingOut_;
    QTimer* pendingOutTimer_;
    // Bound the wait for a client to take what the write buffer holds: no progress for the idle
    // time-out, or too long in all for the bytes it took in since it was last empty.
    QTimer* writeIdleTimer_;
    QTimer* writeDeadlineTimer_;
    std::chrono::steady_clock::time_point bufferedSince_;
    qint64 bufferedBytes_ = 0;
    // The answer is written but not out of the write buffer; the next request waits for it.
    bool awaitingDrain_ = false;

    AgentControlHTTPRequestParser parser_;
    bool closeAfterResponse_ = false;

    bool responseInFlight_ = false;
    std::optional<CancelToken> inFlightCancel_;
    bool closing_ = false;
    bool finished_ = false;

    bool admitted_ = false;
    // Whether the whole head of the request being read passed admission; nothing before it came.
    std::optional<bool> headAdmitted_;
    std::optional<QByteArray> credential_;
    std::function<bool(AgentControlHTTPHandler&)> credentialCheck_;
    std::chrono::steady_clock::time_point idleSince_ = std::chrono::steady_clock::now();
    bool answeredOnce_ = false;
    qint64 cycleBytes_ = 0;
    std::chrono::steady_clock::time_point cycleStart_;
    // The head timer runs on the shorter time-out for a head.
    bool awaitingWholeHead_ = false;
};

} // namespace zenquil
