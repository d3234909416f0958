/*
 * Turns HTTP requests into JSON-RPC calls on the attached server and gives each call its own event
 * stream. A POST is parsed, validated and entered in requestStreams_, then a detached coroutine
 * waits for the server's response and writes it to that stream. The entry in requestStreams_
 * decides who ends a stream: the coroutine, a cancel or the end of the session takes it out first,
 * and whoever comes later finds it gone and does nothing. A server must be attached before
 * requests can be answered, and the transport must be owned by a shared_ptr, since callbacks reach
 * it through weak_from_this().
 */
#include "AgentControl/MCP/MCPStreamableHTTPServerTransport.h"

#include "AgentControl/MCP/MCPEventStream.h"
#include "AgentControl/MCP/MCPProtocolVersions.h"
#include "AgentControl/MCP/MCPServer.h"
#include "Support/Async.h"

#include "Support/HTTPMethod.h"
#include "Support/JsonReader.h"

#include <QJsonObject>

#include <stdexcept>

namespace zenquil {

namespace {

const QString kSessionHeader = QStringLiteral("MCP-Session-Id");

MCPError message(const char* text)
{
    return MCPError::withMessage(MCPError::Kind::InvalidRequest, QString::fromLatin1(text));
}

} // namespace

MCPStreamableHTTPServerTransport::MCPStreamableHTTPServerTransport(SessionIDGenerator generator,
                                                                   MCPValidationPipeline pipeline)
    : generator_(std::move(generator))
    , pipeline_(std::move(pipeline))
{
}

// Ends the open streams so that no connection waits for an answer that can no longer be delivered.
// A running serve() does not delay this, as it holds the transport only weakly.
MCPStreamableHTTPServerTransport::~MCPStreamableHTTPServerTransport()
{
    endAllStreams();
}

void MCPStreamableHTTPServerTransport::attach(std::weak_ptr<MCPServer> server)
{
    // A separate flag records the attachment because server_ is weak: once the server is gone, the
    // pointer alone would look as if none had ever been attached.
    if (attached_ || terminated_)
        throw std::logic_error("The transport cannot take a server");
    server_ = std::move(server);
    attached_ = true;
}

MCPHTTPResponse MCPStreamableHTTPServerTransport::handleRequest(const AgentControlHTTPRequest& request,
                                                                CancelToken cancel)
{
    // Comes before the choice of method, so an ended session answers 404 even to methods that
    // would otherwise get 405.
    if (terminated_)
        return refuse(404, message("Not Found: Session has been terminated"));
    if (HTTPMethod::is(request.method, "POST"))
        return post(request, cancel);
    if (HTTPMethod::is(request.method, "GET"))
        return get(request, cancel);
    if (HTTPMethod::is(request.method, "DELETE"))
        return remove(request);
    return refuse(405, message("Method Not Allowed"), {{QStringLiteral("Allow"), QStringLiteral("GET, POST, DELETE")}});
}

void MCPStreamableHTTPServerTransport::disconnect()
{
    // Set before the streams end, so a request that arrives while they are finishing already gets
    // 404.
    terminated_ = true;
    endAllStreams();
}

MCPHTTPResponse MCPStreamableHTTPServerTransport::post(const AgentControlHTTPRequest& request,
                                                       const CancelToken& cancel)
{
    // The body is read before the validators run, because they need to know whether this is
    // "initialize". A broken body therefore gets 400 even when its headers would have been refused
    // too.
    if (!request.body || request.body->isEmpty())
        return refuse(400, MCPError::parseError(QStringLiteral("Empty request body")));
    const std::optional<QJsonValue> document = JsonReader::parse(*request.body);
    if (!document)
        return refuse(400, MCPError::parseError(QStringLiteral("Invalid JSON")));
    // Only a single object is taken; a JSON array, and so a JSON-RPC batch, ends in the refusal
    // below.
    const std::optional<MCPJSONRPCMessage> parsed =
        document->isObject() ? MCPJSONRPCMessage::classify(document->toObject()) : std::nullopt;
    if (!parsed)
        return refuse(400, MCPError::parseError(QStringLiteral("Invalid JSON-RPC message")));
    const MCPJSONRPCMessage& incoming = *parsed;
    const bool initialization =
        incoming.kind == MCPJSONRPCMessage::Kind::Request && incoming.method == QLatin1String("initialize");

    if (std::optional<MCPHTTPResponse> refusal = validate(request, initialization))
        return *refusal;
    if (initialization && sessionID_)
        return refuse(400, message("Bad Request: Session already initialized"));

    const std::shared_ptr<MCPServer> server = server_.lock();
    // Nothing is sent back for these messages, so they need no stream. Only a notification reaches
    // the server; the 202 is the same whether or not the server still exists.
    if (incoming.kind != MCPJSONRPCMessage::Kind::Request) {
        if (server && incoming.kind == MCPJSONRPCMessage::Kind::Notification)
            server->receiveNotification(incoming);
        return MCPHTTPResponse::accepted(sessionHeaders());
    }
    if (!server)
        return refuse(500, MCPError::internalError(QStringLiteral("The session has no server")));

    // The id must be unique among the requests in flight, since it finds both the stream and the
    // request to cancel. It may be used again once its entry is removed.
    const QByteArray key = incoming.idText();
    if (requestStreams_.contains(key))
        return refuse(409, message("Conflict: A request with this id is already in flight"));
    // Set only after every refusal above, so a refused "initialize" leaves the session unopened
    // and can be tried again. It must precede streamAnswer(), which puts the new id into the
    // headers.
    if (initialization)
        sessionID_ = generator_();

    // Entered before serve() starts, because serve() drops its response when it does not find this
    // very stream under the key.
    auto stream = std::make_shared<MCPEventStream>(MCPEventStream::Kind::Answer);
    requestStreams_.insert(key, stream);
    // The client went away or gave up: end the stream and the request behind it.
    const std::weak_ptr<MCPStreamableHTTPServerTransport> weakSelf = weak_from_this();
    const std::weak_ptr<MCPEventStream> weakStream = stream;
    CancelToken(cancel).onCancel([weakSelf, weakStream, key] {
        const auto self = weakSelf.lock();
        const auto ended = weakStream.lock();
        // Comparing the stream and not just the key protects a reused id: if request 7 was
        // answered and a new request 7 is running, a late cancel of the first finds another stream
        // and leaves it alone.
        if (!self || !ended || self->requestStreams_.value(key) != ended)
            return;
        // Removed before the server is told, so that serve() finds no entry when it resumes and
        // does not write to the finished stream.
        self->requestStreams_.remove(key);
        ended->finish();
        if (const auto owner = self->server_.lock())
            owner->cancelRequest(key);
    });
    MCPHTTPResponse answer = streamAnswer(stream);
    startDetached(serve(weakSelf, server, incoming, stream));
    return answer;
}

// Static, with parameters by value, so the coroutine owns what it needs while suspended and never
// touches a destroyed transport. The server is held strongly until it has responded.
QCoro::Task<void> MCPStreamableHTTPServerTransport::serve(std::weak_ptr<MCPStreamableHTTPServerTransport> transport,
                                                          std::shared_ptr<MCPServer> server,
                                                          MCPJSONRPCMessage request,
                                                          std::shared_ptr<MCPEventStream> stream)
{
    // Read now, because the request is moved away in the next statement.
    const QByteArray key = request.idText();
    const std::optional<QByteArray> response = co_await MCPServer::respond(std::move(server), std::move(request));
    const auto self = transport.lock();
    if (!self || self->requestStreams_.value(key) != stream)
        co_return; // ended meanwhile: the answer is no longer wanted
    // Removed before the stream ends, so whatever runs on its end already sees the request as no
    // longer in flight. Without a response the stream just closes with no event.
    self->requestStreams_.remove(key);
    // The last thing this coroutine does: the connection may write the answer right here.
    if (response)
        stream->finishWithEvent(*response);
    else
        stream->finish();
}

MCPHTTPResponse MCPStreamableHTTPServerTransport::get(const AgentControlHTTPRequest& request,
                                                      const CancelToken& cancel)
{
    if (std::optional<MCPHTTPResponse> refusal = validate(request, false))
        return *refusal;
    // Resuming a stream is not offered, so the header is refused whatever its value.
    if (request.header(u"Last-Event-ID"))
        return refuse(400, message("Invalid Last-Event-ID"));
    // A stream that has ended may still be stored here; it does not block a new one.
    if (standaloneStream_ && !standaloneStream_->isEnded())
        return refuse(409, message("Conflict: Only one SSE stream is allowed per session"));
    auto stream = std::make_shared<MCPEventStream>();
    standaloneStream_ = stream;
    const std::weak_ptr<MCPStreamableHTTPServerTransport> weakSelf = weak_from_this();
    const std::weak_ptr<MCPEventStream> weakStream = stream;
    CancelToken(cancel).onCancel([weakSelf, weakStream] {
        const auto self = weakSelf.lock();
        const auto ended = weakStream.lock();
        // Unlike in post(), the stream is finished even if the transport is gone. The stored
        // pointer is cleared only if it is still this stream, as a later GET may have replaced it.
        if (!ended)
            return;
        ended->finish();
        if (self && self->standaloneStream_ == ended)
            self->standaloneStream_.reset();
    });
    return streamAnswer(stream);
}

MCPHTTPResponse MCPStreamableHTTPServerTransport::remove(const AgentControlHTTPRequest& request)
{
    // Validated as an ordinary request, so a pipeline with the session check lets only a client
    // that knows the id end the session.
    if (std::optional<MCPHTTPResponse> refusal = validate(request, false))
        return *refusal;
    const MCPHTTPResponse::Headers headers = sessionHeaders();
    disconnect();
    return MCPHTTPResponse::ok(headers);
}

std::optional<MCPHTTPResponse> MCPStreamableHTTPServerTransport::validate(const AgentControlHTTPRequest& request,
                                                                          bool isInitialization) const
{
    AgentControlValidationContext context;
    context.method = request.method;
    context.sessionID = request.header(kSessionHeader);
    context.isInitializationRequest = isInitialization;
    context.supportedProtocolVersions = MCPProtocolVersions::supported();
    // The first refusal wins, so the order of the pipeline decides the status when a request
    // breaks several rules.
    for (const auto& validator : pipeline_) {
        if (std::optional<MCPHTTPResponse> answer = validator->validate(request, context, sessionID_)) {
            // The validators build their errors without a session id, so it is filled in here. An
            // id already set is kept, and before "initialize" there is none to add.
            if (answer->kind == MCPHTTPResponse::Kind::Error && !answer->sessionID)
                answer->sessionID = sessionID_;
            return answer;
        }
    }
    return std::nullopt;
}

MCPHTTPResponse MCPStreamableHTTPServerTransport::refuse(int status, MCPError error,
                                                         MCPHTTPResponse::Headers extra) const
{
    return MCPHTTPResponse::withError(status, std::move(error), sessionID_, std::move(extra));
}

MCPHTTPResponse::Headers MCPStreamableHTTPServerTransport::sessionHeaders() const
{
    MCPHTTPResponse::Headers headers;
    if (sessionID_)
        headers.insert(kSessionHeader, *sessionID_);
    return headers;
}

MCPHTTPResponse MCPStreamableHTTPServerTransport::streamAnswer(std::shared_ptr<MCPEventStream> stream) const
{
    MCPHTTPResponse::Headers headers = sessionHeaders();
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream"));
    // "no-transform" asks proxies to pass the events on unaltered.
    headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("no-cache, no-transform"));
    headers.insert(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    return MCPHTTPResponse::withStream(std::move(stream), std::move(headers));
}

void MCPStreamableHTTPServerTransport::endAllStreams()
{
    // Works on a copy with the member already cleared, so code that runs when a stream finishes
    // cannot disturb the loop. A serve() still waiting then finds no entry and drops its response.
    const auto streams = requestStreams_;
    requestStreams_.clear();
    for (const auto& stream : streams)
        stream->finish();
    if (standaloneStream_) {
        standaloneStream_->finish();
        standaloneStream_.reset();
    }
}

} // namespace zenquil
