/*
 * Carries MCP messages over HTTP: each outgoing message is a POST, and a long-lived GET can bring
 * messages the server starts itself. Both feed the body of an answer through an AnswerReader, and
 * the messages found there pass through deliver() into one channel that the consumer reads. The
 * session identifier is shared state: any answer may set it, later requests carry it, and the GET
 * loop waits a limited time for it. Two cancel tokens separate the lifetimes, one ending the POSTs
 * and one the GET stream, so the stream can be stopped alone.
 */
#include "ZenquilMCPBridgeCore/MCPStreamableHTTPClientTransport.h"

#include "Support/Async.h"
#include "Support/NoCookieJar.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/SSEEventParser.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace zenquil {

namespace {

MCPTransportError oversize()
{
    return MCPTransportError::internal(QStringLiteral("MCP message exceeds the allowed size."));
}

// Parameters and case are ignored: "Application/JSON; charset=utf-8" compares as
// "application/json". The type passed in must already be lower case.
bool mediaTypeIs(const QByteArray& contentType, QByteArrayView type)
{
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray media = (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    return media == type;
}

} // namespace

// What one answer has delivered so far.
struct MCPStreamableHTTPClientTransport::AnswerReader {
    // The mode stays Undecided until the head has arrived; body bytes in that mode or in Discard
    // are dropped without counting towards the limit.
    enum class Mode { Undecided, JSON, EventStream, Discard };

    explicit AnswerReader(qint64 limit)
        : maximumBytes(limit)
        , events(limit)
    {
    }

    qint64 maximumBytes;
    Mode mode = Mode::Undecided;
    bool eventStreamOnly = false; // the GET stream: JSON answers are not messages
    QByteArray body;
    SSEEventParser events;
    // Set when the size limit is passed. take() can only return false, so the reason is kept here
    // for send() or the GET loop to pick up after the request.
    std::exception_ptr failure;

    // How the answer's body is read, from its status and content type.
    void decide(int status, const QByteArray& contentType)
    {
        // The body of an error answer is not used; send() words its error from the status and
        // content type alone.
        if (status < 200 || status > 299)
            mode = Mode::Discard;
        else if (mediaTypeIs(contentType, "text/event-stream"))
            mode = Mode::EventStream;
        else if (mediaTypeIs(contentType, "application/json") && !eventStreamOnly)
            mode = Mode::JSON;
        else
            mode = Mode::Discard;
    }

    // Takes one piece of the body; each whole event goes to deliver. False once the answer
    // is over the size limit.
    bool take(QByteArrayView chunk, const std::function<void(QByteArray)>& deliver)
    {
        switch (mode) {
        case Mode::Undecided:
        case Mode::Discard:
            return true;
        case Mode::JSON:
            body.append(chunk);
            // A body of exactly the limit is accepted; one byte more fails and frees what was
            // collected.
            if (body.size() > maximumBytes) {
                failure = std::make_exception_ptr(oversize());
                body.clear();
                return false;
            }
            return true;
        case Mode::EventStream: {
            std::vector<SSEEventParser::Event> parsed;
            const bool ok = events.feed(chunk.toByteArray(), parsed);
            // Events completed before the limit was passed are still delivered, even when feed()
            // reported a failure. Other event types and events without data are skipped, though
            // their id and retry values are still read from the parser later.
            for (SSEEventParser::Event& event : parsed) {
                if ((event.type.isEmpty() || event.type == "message") && !event.data.isEmpty())
                    deliver(std::move(event.data));
            }
            if (!ok)
                failure = std::make_exception_ptr(oversize());
            return ok;
        }
        }
        return true;
    }
};

// Two clients for the same host and port, so that closing the GET connection leaves running POSTs
// alone. Port 80 applies when the endpoint names none.
MCPStreamableHTTPClientTransport::MCPStreamableHTTPClientTransport(Options options)
    : options_(std::move(options))
    , posts_(options_.endpoint.host(), quint16(options_.endpoint.port(80)))
    , events_(options_.endpoint.host(), quint16(options_.endpoint.port(80)))
    , retry_(options_.defaultRetry)
{
}

MCPStreamableHTTPClientTransport::~MCPStreamableHTTPClientTransport()
{
    connection_.cancel();
}

void MCPStreamableHTTPClientTransport::configureNetwork(QNetworkAccessManager& network)
{
    // A loopback credential never passes a proxy; answers are never stored.
    network.setProxy(QNetworkProxy::NoProxy);
    // The network manager takes ownership of the jar.
    network.setCookieJar(new NoCookieJar);
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.setCache(nullptr);
}

void MCPStreamableHTTPClientTransport::configureRequest(QNetworkRequest& request)
{
    // Set on the request as well, because a request's own redirect attribute overrides the
    // manager's policy.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
}

QByteArray MCPStreamableHTTPClientTransport::target() const
{
    QByteArray target = options_.endpoint.path(QUrl::FullyEncoded).toUtf8();
    if (options_.endpoint.hasQuery())
        target += '?' + options_.endpoint.query(QUrl::FullyEncoded).toUtf8();
    return target;
}

LoopbackHTTPClient::Headers MCPStreamableHTTPClientTransport::commonHeaders() const
{
    LoopbackHTTPClient::Headers headers{
        // Compressed answers can hold events back.
        {"Accept-Encoding", "identity"},
        {"MCP-Protocol-Version", options_.protocolVersion},
    };
    if (sessionID_)
        headers.append(std::pair<QByteArray, QByteArray>("MCP-Session-Id", sessionID_->toUtf8()));
    return headers;
}

QCoro::Task<void> MCPStreamableHTTPClientTransport::connect()
{
    if (connected_)
        co_return;
    connected_ = true;
    // New tokens, so that a cancel from an earlier connection does not end this one.
    connection_ = CancelToken();
    eventStream_ = CancelToken();
    if (options_.streaming && !eventStreamRunning_) {
        // Set before the coroutine starts, since it clears the flag itself when it ends; setting
        // it afterwards could leave it true with no stream running.
        eventStreamRunning_ = true;
        startDetached(runEventStream(eventStream_));
    }
}

QCoro::Task<void> MCPStreamableHTTPClientTransport::endEventStream()
{
    // Cancelled before the connection is closed, so that the failing request finds its token
    // cancelled and leaves the loop instead of reconnecting.
    eventStream_.cancel();
    // Its connection is closed on this thread: nothing of it is written from now on.
    events_.closeAll();
    // Wakes a stream still waiting for its session, which would otherwise hold this call up until
    // the timer fires.
    sessionWaiter_.resume();
    while (eventStreamRunning_)
        co_await eventStreamEnded_.wait();
}

QCoro::Task<void> MCPStreamableHTTPClientTransport::disconnect()
{
    if (!connected_)
        co_return;
    // Cleared first: from here on send() refuses new messages and deliver() drops late ones. The
    // token is cancelled before the POSTs are closed, so their senders report a closed connection
    // rather than a network failure.
    connected_ = false;
    connection_.cancel();
    posts_.closeAll();
    messages_.finish();
    co_await endEventStream();
}

void MCPStreamableHTTPClientTransport::noteSessionID(const QByteArray& value)
{
    // An answer without the header leaves the known identifier in place; a different value
    // replaces it.
    if (value.isEmpty())
        return;
    const bool first = !sessionID_;
    sessionID_ = QString::fromUtf8(value);
    // The stream starts on a later turn, never inside the answer that named the session.
    if (first)
        postTo(&context_, [this] { sessionWaiter_.resume(); });
}

void MCPStreamableHTTPClientTransport::deliver(QByteArray message)
{
    // Outside JSON strings a line break is white space (inside one it is not allowed at all):
    // as a space it keeps the message to one line on the agent's side.
    for (char& c : message) {
        // Replaced one for one, so a CR LF pair becomes two spaces and the length stays the same.
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    if (connected_)
        messages_.push(std::move(message));
}

// Posts the message, waits for the whole answer and then sorts out how it ended. Events are
// delivered while the answer is still being read, so messages may already have been received when
// this throws.
QCoro::Task<void> MCPStreamableHTTPClientTransport::send(QByteArray message, CancelToken token)
{
    token.throwIfCancelled();
    if (!connected_)
        throw MCPTransportError::connectionClosed();
    LoopbackHTTPClient::Headers headers = commonHeaders();
    headers.append(std::pair<QByteArray, QByteArray>("Accept", "application/json, text/event-stream"));
    headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    headers.append(options_.additionalHeaders);

    // Ends with the caller's token or with the connection.
    CancelToken stop;
    // Each callback holds a copy of stop that shares its state. Both registrations live until this
    // coroutine ends, which covers the whole request.
    CancelRegistration byCaller(token, [stop]() mutable { stop.cancel(); });
    CancelRegistration byConnection(connection_, [stop]() mutable { stop.cancel(); });

    auto reader = std::make_shared<AnswerReader>(options_.maximumMessageBytes);
    // The head handler writes to this by reference, so it has to outlive the request; it does, as
    // a local of the coroutine awaiting it.
    std::optional<LoopbackHTTPClient::Head> head;
    LoopbackHTTPClient::Handlers handlers;
    handlers.head = [this, reader, &head](const LoopbackHTTPClient::Head& answer) {
        head = answer;
        noteSessionID(answer.header("MCP-Session-Id").value_or(QByteArray()));
        reader->decide(answer.status, answer.header("Content-Type").value_or(QByteArray()));
        return true;
    };
    handlers.body = [this, reader](QByteArrayView chunk) {
        return reader->take(chunk, [this](QByteArray event) { deliver(std::move(event)); });
    };
    std::exception_ptr failure;
    try {
        // Sent once: a tool call must never reach the application twice.
        co_await posts_.request("POST", target(), std::move(headers), std::move(message), std::move(handlers), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order decides which error is reported: the caller's cancel, then the closed connection,
    // then the size limit, and last whatever the request threw. The first three can each make the
    // request fail too, and its own exception would hide the cause.
    if (token.isCancelled())
        throw Cancelled();
    if (stop.isCancelled())
        throw MCPTransportError::connectionClosed();
    if (reader->failure)
        std::rethrow_exception(reader->failure);
    if (failure)
        std::rethrow_exception(failure);
    if (!head)
        throw MCPTransportError::transport(QStringLiteral("The server closed the connection before answering."));

    const int code = head->status;
    if (code >= 200 && code <= 299) {
        // Only JSON is left to deliver, as it is complete only now; an empty body gives no
        // message.
        if (reader->mode == AnswerReader::Mode::JSON) {
            const QByteArray body = reader->body.trimmed();
            if (!body.isEmpty())
                deliver(body);
        }
        co_return;
    }
    const QByteArray contentType = head->header("Content-Type").value_or(QByteArray());
    QString text;
    switch (code) {
    case 400: text = QStringLiteral("Bad request"); break;
    case 401: text = QStringLiteral("Authentication required"); break;
    case 403: text = QStringLiteral("Access forbidden"); break;
    case 404:
        // With a session, 404 means the server no longer knows it. The identifier is dropped so
        // that following requests go without it, until an answer names a new one.
        if (sessionID_) {
            sessionID_.reset();
            text = QStringLiteral("Session expired");
        } else {
            text = QStringLiteral("Endpoint not found");
        }
        break;
    case 405: text = QStringLiteral("Server does not support streaming"); break;
    case 408: text = QStringLiteral("Request timeout"); break;
    case 429: text = QStringLiteral("Too many requests"); break;
    default:
        // 503 gives "Server error: 503"; 302 with the type text/html gives "Unexpected HTTP
        // response: 302 (text/html)".
        if (code >= 500 && code <= 599)
            text = QStringLiteral("Server error: %1").arg(code);
        else
            text = QStringLiteral("Unexpected HTTP response: %1 (%2)")
                       .arg(code)
                       .arg(QString::fromUtf8(contentType));
        break;
    }
    throw MCPTransportError::internal(text);
}

// Returns on the first of three wake-ups: a session identifier, the time-out or endEventStream().
// It does not say which, so the caller checks the token again; after a time-out the GET goes out
// without a session.
QCoro::Task<void> MCPStreamableHTTPClientTransport::waitForSession(CancelToken token)
{
    if (sessionID_ || token.isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context_, [this] { sessionWaiter_.resume(); });
    // The timer takes an int, so longer time-outs are capped at its largest value.
    timer.start(int(std::min<std::chrono::milliseconds::rep>(options_.sseInitializationTimeout.count(), 2147483647)));
    co_await sessionWaiter_.wait();
}

QCoro::Task<void> MCPStreamableHTTPClientTransport::runEventStream(CancelToken token)
{
    // Becomes null when the transport is destroyed, since context_ is a member of it. This
    // coroutine runs detached, so it has to check this after waiting and before it touches a
    // member.
    QPointer<QObject> alive(&context_);
    try {
        co_await waitForSession(token);
        while (alive && !token.isCancelled()) {
            LoopbackHTTPClient::Headers headers = commonHeaders();
            headers.append(std::pair<QByteArray, QByteArray>("Accept", "text/event-stream"));
            headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-cache"));
            if (lastEventID_)
                headers.append(std::pair<QByteArray, QByteArray>("Last-Event-ID", *lastEventID_));
            headers.append(options_.additionalHeaders);
            auto reader = std::make_shared<AnswerReader>(options_.maximumMessageBytes);
            // A JSON answer to the GET is discarded instead of being taken for a message.
            reader->eventStreamOnly = true;
            std::optional<int> status;
            LoopbackHTTPClient::Handlers handlers;
            handlers.head = [this, reader, &status](const LoopbackHTTPClient::Head& answer) {
                status = answer.status;
                noteSessionID(answer.header("MCP-Session-Id").value_or(QByteArray()));
                reader->decide(answer.status, answer.header("Content-Type").value_or(QByteArray()));
                return true;
            };
            handlers.body = [this, reader](QByteArrayView chunk) {
                return reader->take(chunk, [this](QByteArray event) { deliver(std::move(event)); });
            };
            // On this thread, like the POSTs: once cancelled, nothing of it goes out any more.
            try {
                co_await events_.request("GET", target(), std::move(headers), {}, std::move(handlers), token);
            } catch (...) {
                // Any other failure, such as a dropped connection, is swallowed here, and the loop
                // goes on to wait and reconnect.
                if (!alive || token.isCancelled())
                    throw;
            }
            if (!alive)
                co_return;
            // Each round has a new reader, so the identifier is kept in the transport for the next
            // request. A round without one keeps the earlier value.
            if (reader->events.lastEventID())
                lastEventID_ = reader->events.lastEventID();
            if (reader->failure) {
                // Refused rather than held in memory: the receive stream ends with it.
                messages_.fail(reader->failure);
                break;
            }
            // 405 says the server offers no such stream. Other error statuses, such as 500, lead
            // to another try after the interval.
            if (status == 405)
                break;
            // The interval stays in force for later rounds: after "retry: 500" the loop waits 500
            // ms until the server names another value.
            if (const std::optional<qint64> retry = reader->events.retryMilliseconds())
                retry_ = std::chrono::milliseconds(*retry);
            if (!co_await sleepFor(retry_, token))
                break;
        }
    } catch (...) {
        // The stream is an extra: its failures never end the transport.
    }
    if (!alive)
        co_return;
    // Cleared before the wake-up, because endEventStream() tests the flag again and would go back
    // to waiting if it were still set.
    eventStreamRunning_ = false;
    eventStreamEnded_.resume();
}

} // namespace zenquil
