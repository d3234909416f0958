#pragma once

#include "ZenquilMCPBridgeCore/MCPClientTransport.h"
#include "ZenquilMCPBridgeCore/MCPStreamableHTTPClientTransport.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace zenquil {

// The bridge's side toward the application: MCP over streamable HTTP to the loopback
// endpoint, with the pane's bearer credential on every request. Disconnecting ends the event
// stream, then the MCP session on the server with a DELETE, when there is one, and only then
// the rest of the inner transport; that DELETE is bounded by
// cleanupTimeout and its outcome is ignored. The credential appears in the Authorization
// headers only, never in an error text.
class AuthenticatedHTTPClientTransport final : public MCPClientTransport {
public:
    static constexpr std::chrono::milliseconds cleanupTimeout{2000};
    static constexpr std::chrono::milliseconds eventStreamSetupTimeout{10000};

    // Makes no request.
    AuthenticatedHTTPClientTransport(QUrl endpoint, QString bearerToken);
    ~AuthenticatedHTTPClientTransport() override;
    AuthenticatedHTTPClientTransport(const AuthenticatedHTTPClientTransport&) = delete;
    AuthenticatedHTTPClientTransport& operator=(const AuthenticatedHTTPClientTransport&) = delete;

    QCoro::Task<void> connect() override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> send(QByteArray message, CancelToken token = {}) override;
    // Until a connect() succeeds, the stream ends at once with "Connection closed".
    MCPMessageStream& receive() override { return messages_; }

    const QUrl& endpoint() const { return endpoint_; }
    const MCPStreamableHTTPClientTransport& inner() const { return transport_; }

private:
    // Hands out the inner transport's messages once connected.
    class Messages final : public MCPMessageStream {
    public:
        explicit Messages(AuthenticatedHTTPClientTransport& owner)
            : owner_(owner)
        {
        }
        QCoro::Task<std::optional<QByteArray>> next(CancelToken token = {}) override;

    private:
        AuthenticatedHTTPClientTransport& owner_;
    };

    QUrl endpoint_;
    QString bearerToken_;
    MCPStreamableHTTPClientTransport transport_;
    std::unique_ptr<QNetworkAccessManager> cleanupSession_;
    bool connected_ = false;
    bool disconnected_ = false;
    Messages messages_{*this};
};

} // namespace zenquil
