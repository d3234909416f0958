#pragma once

#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/LoopbackHTTPClient.h"
#include "ZenquilMCPBridgeCore/MCPBridgeLimits.h"
#include "ZenquilMCPBridgeCore/MCPClientTransport.h"
#include "ZenquilMCPBridgeCore/MCPMessageChannel.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkRequest;

namespace zenquil {

// The client side of MCP's streamable HTTP transport. connect() makes no request. Each send()
// POSTs one message unchanged, on this thread and exactly once (LoopbackHTTPClient), and
// completes only once its whole answer has been read: a JSON
// body is one received message, an event stream gives one message per event, any other 2xx
// answer gives none. The session identifier is taken from every answer; the first one lets
// the optional GET stream start (which waits for it at most sseInitializationTimeout). The GET
// stream, also sent on this thread, reconnects after its retry interval unless the server
// answers 405.
// No proxy, no redirects, no cookies, no cache. Confined to the thread that made it; a
// connected transport is disconnected before it is destroyed.
class MCPStreamableHTTPClientTransport final : public MCPClientTransport {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Options {
        QUrl endpoint;
        // Sent with every request, after the transport's own headers.
        Headers additionalHeaders;
        // Opens the GET stream for messages the server sends on its own.
        bool streaming = true;
        std::chrono::milliseconds sseInitializationTimeout{10000};
        QByteArray protocolVersion = "2025-11-25";
        // A larger JSON answer or event ends the receive stream with an internal error.
        qint64 maximumMessageBytes = MCPBridgeLimits::maximumMessageBytes;
        std::chrono::milliseconds defaultRetry{3000};
    };

    explicit MCPStreamableHTTPClientTransport(Options options);
    ~MCPStreamableHTTPClientTransport() override;
    MCPStreamableHTTPClientTransport(const MCPStreamableHTTPClientTransport&) = delete;
    MCPStreamableHTTPClientTransport& operator=(const MCPStreamableHTTPClientTransport&) = delete;

    QCoro::Task<void> connect() override;
    // Cancels the GET stream, aborts the POSTs still running and ends the receive stream.
    QCoro::Task<void> disconnect() override;
    // Ends the GET stream for good and returns once it has: no GET is sent after this, while
    // the session id stays known. The POSTs and the receive stream go on.
    QCoro::Task<void> endEventStream();
    // Throws MCPTransportError: "Connection closed" when not connected, "Transport error: …"
    // when no HTTP answer came, "Internal error: <status text>" for an error status.
    QCoro::Task<void> send(QByteArray message, CancelToken token = {}) override;
    MCPMessageStream& receive() override { return messages_; }

    const std::optional<QString>& sessionID() const { return sessionID_; }
    bool isConnected() const { return connected_; }
    const Options& options() const { return options_; }

    // The settings every HTTP client of the bridge uses: no proxy, no cookies, no redirects.
    static void configureNetwork(QNetworkAccessManager& network);
    static void configureRequest(QNetworkRequest& request);

private:
    struct AnswerReader;

    QByteArray target() const;
    // Every request's own headers: encoding, protocol version and the session once known.
    LoopbackHTTPClient::Headers commonHeaders() const;
    void noteSessionID(const QByteArray& value);
    void deliver(QByteArray message);
    QCoro::Task<void> runEventStream(CancelToken token);
    QCoro::Task<void> waitForSession(CancelToken token);

    Options options_;
    // The POSTs: their round trips are what the agent waits for.
    LoopbackHTTPClient posts_;
    // The GET stream, on this thread as well, so that ending it ends what it sends.
    LoopbackHTTPClient events_;
    MCPMessageChannel messages_;
    std::optional<QString> sessionID_;
    std::optional<QByteArray> lastEventID_;
    std::chrono::milliseconds retry_;
    bool connected_ = false;
    bool eventStreamRunning_ = false;
    CancelToken connection_;
    CancelToken eventStream_;
    ResumeSlot sessionWaiter_;
    ResumeSlot eventStreamEnded_;
    // Posted wake-ups land here and are dropped once the transport is gone.
    QObject context_;
};

} // namespace zenquil
