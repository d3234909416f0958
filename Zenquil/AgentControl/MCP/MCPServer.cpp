/*
 * Answers the JSON-RPC requests of one session and keeps a cancel token for each handler call
 * under way. respond() deals with "initialize" and "ping" directly, then looks up a handler, files
 * the token under the request's id text and awaits the result. cancelRequest() and stop() take
 * tokens out of that table before cancelling them, and respond() checks the token and the stop
 * flag again after the await to decide whether an answer may still go out.
 */
#include "AgentControl/MCP/MCPServer.h"

#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/MCP/MCPProtocolVersions.h"
#include "AgentControl/MCP/MCPStreamableHTTPServerTransport.h"
#include "Support/JsonWriter.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <stdexcept>

namespace zenquil {

namespace {

Q_LOGGING_CATEGORY(mcpServerLog, "zenquil.agentcontrol.http", QtWarningMsg)

MCPError errorOf(MCPError::Kind kind, const QString& detail)
{
    return MCPError{kind, detail};
}

} // namespace

MCPServer::MCPServer(Configuration configuration)
    : configuration_(std::move(configuration))
{
}

void MCPServer::setRequestHandler(const QString& method, Handler handler)
{
    handlers_.insert(method, std::move(handler));
}

void MCPServer::start(MCPStreamableHTTPServerTransport& transport)
{
    if (started_ || stopped_)
        throw std::logic_error("The MCP server was already started");
    // attach() may throw, so the started flag is set only after it. The transport gets a weak
    // pointer, which is empty unless a shared_ptr already owns this server.
    transport.attach(weak_from_this());
    started_ = true;
}

void MCPServer::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    // Cancelling may run code that comes back into this server, so the loop walks a copy, with the
    // flag already set and the table already empty.
    const auto inFlight = inFlight_;
    inFlight_.clear();
    for (CancelToken token : inFlight)
        token.cancel();
}

void MCPServer::cancelRequest(const QByteArray& idText)
{
    auto it = inFlight_.find(idText);
    if (it == inFlight_.end())
        return;
    // The token is copied out because erasing the entry destroys the one stored there.
    CancelToken token = it.value();
    inFlight_.erase(it);
    token.cancel();
}

void MCPServer::receiveNotification(const MCPJSONRPCMessage& notification)
{
    if (notification.method != QLatin1String("notifications/cancelled"))
        return;
    const QJsonValue requestID = notification.params.toObject().value(QLatin1String("requestId"));
    // Written by the same writer as idText(), so the texts match: requestId 7 finds the request
    // with id 7, but "7" does not.
    if (requestID.isString() || requestID.isDouble())
        cancelRequest(JsonWriter::write(requestID));
}

QByteArray MCPServer::initializeResult(const QJsonValue& params) const
{
    const QString asked = params.toObject().value(QLatin1String("protocolVersion")).toString();
    // A client asking for "2025-03-26" gets it back; one asking for an unlisted version is offered
    // the last in the list, "2025-11-25".
    const QString version =
        MCPProtocolVersions::supported().contains(asked) ? asked : MCPProtocolVersions::latest();
    JsonWriter writer;
    writer.beginObject();
    writer.field("protocolVersion", version);
    writer.key("capabilities");
    writer.beginObject();
    if (configuration_.resources) {
        writer.key("resources");
        writer.beginObject();
        writer.field("subscribe", false);
        writer.field("listChanged", false);
        writer.endObject();
    }
    if (configuration_.tools) {
        writer.key("tools");
        writer.beginObject();
        writer.field("listChanged", false);
        writer.endObject();
    }
    writer.endObject();
    writer.key("serverInfo");
    writer.beginObject();
    writer.field("name", configuration_.name);
    writer.field("version", configuration_.version);
    writer.endObject();
    writer.endObject();
    return writer.take();
}

// The shared pointer is taken by value so that the coroutine frame keeps the server alive while a
// handler is awaited.
QCoro::Task<std::optional<QByteArray>> MCPServer::respond(std::shared_ptr<MCPServer> server,
                                                          MCPJSONRPCMessage request)
{
    if (server->stopped_)
        co_return std::nullopt;
    const QJsonValue id = request.id;
    const QString method = request.method;

    if (method == QLatin1String("initialize")) {
        if (server->initialized_)
            co_return MCPJSONRPCMessage::errorResponse(
                id, errorOf(MCPError::Kind::InvalidRequest, QStringLiteral("Server is already initialized")));
        if (!request.params.toObject().value(QLatin1String("protocolVersion")).isString())
            co_return MCPJSONRPCMessage::errorResponse(
                id, errorOf(MCPError::Kind::InvalidParams, QStringLiteral("protocolVersion must be a string")));
        // Set by the request itself, with no suspension since the check above, so a second
        // "initialize" is refused. Later notifications play no part in it.
        server->initialized_ = true;
        co_return MCPJSONRPCMessage::resultResponse(id, server->initializeResult(request.params));
    }
    if (method == QLatin1String("ping"))
        co_return MCPJSONRPCMessage::resultResponse(id, QByteArrayLiteral("{}"));
    if (server->configuration_.strict && !server->initialized_)
        co_return MCPJSONRPCMessage::errorResponse(
            id, errorOf(MCPError::Kind::InvalidRequest, QStringLiteral("Server is not initialized")));

    // A copy: the closure must outlive the coroutine it starts.
    const Handler handler = server->handlers_.value(method);
    if (!handler)
        co_return MCPJSONRPCMessage::errorResponse(
            id, errorOf(MCPError::Kind::MethodNotFound, QStringLiteral("Unknown method: ") + method));

    const QByteArray key = request.idText();
    CancelToken cancel;
    // Filed before the handler starts, so a cancel that arrives while it is suspended finds the
    // token. The table, the handler and this frame hold copies, and the check after the await
    // relies on them sharing one state.
    server->inFlight_.insert(key, cancel);
    std::optional<QByteArray> response;
    try {
        const QByteArray result = co_await handler(request.params, cancel);
        response = MCPJSONRPCMessage::resultResponse(id, result);
    } catch (const MCPException& failure) {
        response = MCPJSONRPCMessage::errorResponse(id, failure.error());
    } catch (const Cancelled&) {
        // Leaves no response even if the handler threw this without its token being cancelled; the
        // entry is then still removed below.
        response.reset();
    } catch (const std::exception& failure) {
        // The exception's text goes to the debug log only; the client gets a fixed message.
        qCDebug(mcpServerLog) << "request handler failed:" << method << failure.what();
        response = MCPJSONRPCMessage::errorResponse(
            id, errorOf(MCPError::Kind::InternalError, QStringLiteral("The request failed")));
    } catch (...) {
        response = MCPJSONRPCMessage::errorResponse(
            id, errorOf(MCPError::Kind::InternalError, QStringLiteral("The request failed")));
    }
    // A cancel (or a stop) meanwhile wins over a late result.
    if (cancel.isCancelled() || server->stopped_)
        co_return std::nullopt;
    // Reached only if nobody cancelled. After a cancel the entry is already gone, and a newer
    // request may have reused the id, so removing by key then could drop that request's token.
    server->inFlight_.remove(key);
    co_return response;
}

} // namespace zenquil
