/*
 * Forwards connecting, sending and receiving to an inner streamable HTTP transport, and keeps a
 * second network manager only for the DELETE that closes the session. The connected flag gates
 * reading alone, while sends go straight to the inner transport. Teardown runs once, and a later
 * read is still passed to the inner stream because the flag is not cleared.
 */
#include "ZenquilMCPBridgeCore/BridgeTransports/AuthenticatedHTTPClientTransport.h"

#include "Support/Async.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/OneShotRequestBody.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace zenquil {

namespace {

QByteArray authorization(const QString& token)
{
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

MCPStreamableHTTPClientTransport::Options innerOptions(const QUrl& endpoint, const QString& token)
{
    MCPStreamableHTTPClientTransport::Options options;
    options.endpoint = endpoint;
    options.additionalHeaders = {{QByteArrayLiteral("Authorization"), authorization(token)}};
    options.streaming = true;
    options.sseInitializationTimeout = AuthenticatedHTTPClientTransport::eventStreamSetupTimeout;
    options.protocolVersion = QByteArrayLiteral("2025-11-25");
    return options;
}

} // namespace

// The inner options are built from the members, since the parameters have already been moved from.
// This relies on endpoint_ and bearerToken_ being declared before transport_.
AuthenticatedHTTPClientTransport::AuthenticatedHTTPClientTransport(QUrl endpoint, QString bearerToken)
    : endpoint_(std::move(endpoint))
    , bearerToken_(std::move(bearerToken))
    , transport_(innerOptions(endpoint_, bearerToken_))
    , cleanupSession_(std::make_unique<QNetworkAccessManager>())
{
    MCPStreamableHTTPClientTransport::configureNetwork(*cleanupSession_);
    cleanupSession_->setTransferTimeout(int(cleanupTimeout.count()));
}

AuthenticatedHTTPClientTransport::~AuthenticatedHTTPClientTransport() = default;

QCoro::Task<void> AuthenticatedHTTPClientTransport::connect()
{
    co_await transport_.connect();
    // Reached only when the inner connect returns normally; if it throws, reads keep failing as
    // closed.
    connected_ = true;
}

QCoro::Task<void> AuthenticatedHTTPClientTransport::send(QByteArray message, CancelToken token)
{
    co_await transport_.send(std::move(message), token);
}

QCoro::Task<std::optional<QByteArray>> AuthenticatedHTTPClientTransport::Messages::next(CancelToken token)
{
    // Checked on every call, so a stream obtained before connect() starts working once that
    // succeeds.
    if (!owner_.connected_)
        throw MCPTransportError::connectionClosed();
    co_return co_await owner_.transport_.receive().next(token);
}

QCoro::Task<void> AuthenticatedHTTPClientTransport::disconnect()
{
    if (disconnected_)
        co_return;
    // Set before the first suspension, so a second call made during teardown returns at once,
    // without waiting for the first to finish.
    disconnected_ = true;
    // The event stream ends first: a GET after the DELETE would name a session the server
    // has just ended, and be refused.
    co_await transport_.endEventStream();
    if (const std::optional<QString> session = transport_.sessionID(); session && cleanupSession_) {
        QNetworkRequest request(endpoint_);
        MCPStreamableHTTPClientTransport::configureRequest(request);
        request.setTransferTimeout(int(cleanupTimeout.count()));
        request.setRawHeader("Authorization", authorization(bearerToken_));
        request.setRawHeader("MCP-Session-Id", session->toUtf8());
        // Sent once: with an empty one-shot body Qt cannot quietly send it again.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        auto* body = new OneShotRequestBody({});
        QPointer<QNetworkReply> reply = cleanupSession_->sendCustomRequest(request, "DELETE", body);
        // Qt reads the body while the request runs, so it must live as long as the reply; as its
        // child it is deleted with it.
        body->setParent(reply.data());
        // A hard bound as well: the transfer time-out restarts with every byte.
        CancelToken expired;
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        QObject::connect(&limit, &QTimer::timeout, [expired]() mutable { expired.cancel(); });
        // A server sending one byte every 1500 ms would never trip the 2000 ms transfer time-out,
        // but this timer still cancels the token 2000 ms after it starts.
        limit.start(int(cleanupTimeout.count()));
        co_await awaitReply(reply.data(), expired);
        // Whatever the answer, nothing is retried or reported.
        if (reply)
            reply->deleteLater();
    }
    // Ends anything still running on it.
    cleanupSession_.reset();
    co_await transport_.disconnect();
}

} // namespace zenquil
