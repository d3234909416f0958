#pragma once

#include "AgentControl/MCP/MCPJSONRPCMessage.h"
#include "Support/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

class MCPStreamableHTTPServerTransport;

// The MCP server of one session: answers "initialize" and "ping" itself, passes every other
// request to the handler registered for its method and turns what handlers throw into
// JSON-RPC errors. In strict mode nothing but "initialize" and "ping" is served before
// "initialize". Confined to the thread of its transport.
class MCPServer final : public std::enable_shared_from_this<MCPServer> {
public:
    struct Configuration {
        QString name;
        QString version;
        bool resources = true; // offered without subscriptions or change notices
        bool tools = true;     // offered without change notices
        bool strict = true;
    };

    // The result's JSON text, written with our JsonWriter. Throws MCPException for an MCP
    // error, Cancelled when the token ended it; anything else becomes an internal error.
    using Handler = std::function<QCoro::Task<QByteArray>(QJsonValue params, CancelToken cancel)>;

    explicit MCPServer(Configuration configuration);

    void setRequestHandler(const QString& method, Handler handler);

    // Serves the transport's messages from now on. Throws std::logic_error when this server
    // was already started or stopped, or the transport already has a server or has ended.
    void start(MCPStreamableHTTPServerTransport& transport);
    // Cancels every request in flight; late results and later requests get no answer.
    void stop();
    bool isStopped() const { return stopped_; }
    bool isInitialized() const { return initialized_; }

    // The JSON-RPC response to a request; nothing when it was cancelled or the server stopped.
    static QCoro::Task<std::optional<QByteArray>> respond(std::shared_ptr<MCPServer> server,
                                                          MCPJSONRPCMessage request);
    // Ends the request with that id text, if it is in flight: no response is sent for it.
    void cancelRequest(const QByteArray& idText);
    // "notifications/cancelled" cancels its request; others need nothing.
    void receiveNotification(const MCPJSONRPCMessage& notification);

private:
    QByteArray initializeResult(const QJsonValue& params) const;

    Configuration configuration_;
    QHash<QString, Handler> handlers_;
    QHash<QByteArray, CancelToken> inFlight_;
    bool started_ = false;
    bool stopped_ = false;
    bool initialized_ = false;
};

} // namespace zenquil
