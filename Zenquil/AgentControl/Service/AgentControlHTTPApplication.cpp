/*
 * Takes each HTTP request from the listener through admission to the transport of the session it
 * names, or builds a new session for an initialize. A session enters the map only once its
 * transport has answered and the token store has bound its ID; closeSession() undoes both. Start,
 * stop and disconnect are called from the GUI thread, and work on sessions hops to the listener's
 * thread through serverContext_, which exists only while the listener does. The bound port and the
 * router are read across threads, so one is atomic and the other sits behind a lock.
 */
#include "AgentControl/Service/AgentControlHTTPApplication.h"

#include "AgentControl/MCP/MCPHopContext.h"
#include "AgentControl/MCP/MCPProtocolVersions.h"
#include "AgentControl/MCP/MCPServer.h"
#include "AgentControl/MCP/MCPStandardValidators.h"
#include "AgentControl/MCP/MCPStreamableHTTPServerTransport.h"
#include "AgentControl/MCP/MCPThreadHop.h"
#include "AgentControl/Server/AgentControlHTTPServer.h"
#include "AgentControl/Server/AgentControlRequestValidator.h"
#include "AgentControl/Service/AgentControlSessionHandlers.h"
#include "AgentControl/Service/AgentControlSessionValidator.h"
#include "AgentControl/Service/AgentControlToolListCache.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/JsonReader.h"
#include "Support/Uuid.h"

#include <QJsonObject>
#include <QThread>

namespace zenquil {

namespace {

// Refusals recorded in any one second; the rest of a burst goes unrecorded.
constexpr int kRecordedRefusalsPerSecond = 20;

MCPHTTPResponse ownError(int status, MCPError error)
{
    return MCPHTTPResponse::withError(status, std::move(error));
}

// Gives the request's slot back exactly once, on whichever path the answer leaves by.
class RequestRelease {
public:
    RequestRelease(std::shared_ptr<AgentControlTokenStore> store, std::optional<QString> token)
        : store_(std::move(store))
        , token_(std::move(token))
    {
    }
    // Runs when handle()'s locals are destroyed, so an exception gives the slot back just as a
    // normal answer does. Without a token there is no key to release under.
    ~RequestRelease()
    {
        if (token_)
            store_->finishRequest(*token_);
    }
    // A copy would call finishRequest() a second time for one admission.
    RequestRelease(const RequestRelease&) = delete;
    RequestRelease& operator=(const RequestRelease&) = delete;

private:
    std::shared_ptr<AgentControlTokenStore> store_;
    std::optional<QString> token_;
};

// Takes what follows the "Bearer " prefix: "Bearer abc" gives "abc", and the prefix alone gives an
// empty string, which is not the same as nothing. A missing header or one without that prefix
// gives nothing.
std::optional<QString> bearerTokenOf(const AgentControlHTTPRequest& request)
{
    const std::optional<QString> authorization = request.header(u"Authorization");
    if (!authorization || !authorization->startsWith(QLatin1String("Bearer ")))
        return std::nullopt;
    return authorization->mid(7);
}

} // namespace

// Keeps the listener from owning the application: it only reaches it while it lives.
class AgentControlHTTPApplication::Forwarder final : public AgentControlHTTPRequestHandler {
public:
    explicit Forwarder(std::weak_ptr<AgentControlHTTPApplication> application)
        : application_(std::move(application))
    {
    }
    QCoro::Task<MCPHTTPResponse> handle(AgentControlHTTPRequest request, CancelToken cancel,
                                        Admitted admitted) override
    {
        // The locked pointer lives in the coroutine's frame, so the application cannot be
        // destroyed while the awaited handle() is still using it.
        const std::shared_ptr<AgentControlHTTPApplication> application = application_.lock();
        if (!application)
            co_return ownError(503, MCPError::internalError(QStringLiteral("The control server is stopping")));
        co_return co_await application->handle(std::move(request), std::move(cancel), std::move(admitted));
    }
    std::optional<QByteArray> credentialOfHead(const AgentControlHTTPRequest& head) const override
    {
        const std::shared_ptr<AgentControlHTTPApplication> application = application_.lock();
        return application ? application->credentialOfHead(head) : std::nullopt;
    }

private:
    std::weak_ptr<AgentControlHTTPApplication> application_;
};

// guiContext_ is built from guiAnchor_'s raw pointer, which works because the class declares the
// anchor first; swapping the two fields would pass a pointer not yet set. The anchor takes the
// thread that runs this constructor as its own, which is why that must be the GUI thread.
AgentControlHTTPApplication::AgentControlHTTPApplication(std::shared_ptr<AgentControlTokenStore> tokenStore,
                                                         AgentControlLimits limits,
                                                         std::shared_ptr<AgentControlRouter> router,
                                                         TracingService& tracing)
    : tokenStore_(std::move(tokenStore))
    , limits_(limits)
    , tracing_(tracing)
    , router_(std::move(router))
    , guiAnchor_(std::make_unique<QObject>())
    , guiContext_(std::make_shared<MCPHopContext>(guiAnchor_.get()))
    , toolLists_(std::make_shared<AgentControlToolListCache>())
{
}

AgentControlHTTPApplication::~AgentControlHTTPApplication()
{
    // Both contexts are closed before the listener stops, in the order stop() uses. After a
    // finished stop() the server's fields are null, so only the GUI context is left to close and
    // the delete does nothing.
    guiContext_->close();
    if (serverContext_)
        serverContext_->close();
    if (server_)
        server_->stop();
    // The listener's thread has ended: nothing runs on its anchor any more.
    delete serverAnchor_;
}

// Contains no await, so it runs through in one turn and two calls cannot interleave. A repeated
// call while started gives the port already bound.
QCoro::Task<int> AgentControlHTTPApplication::start()
{
    if (server_)
        co_return boundPort_.load();
    // weak_from_this() yields an empty pointer when no shared_ptr owns the application; the
    // forwarder would then answer every request with 503.
    auto server = std::make_unique<AgentControlHTTPServer>(std::make_shared<Forwarder>(weak_from_this()), limits_,
                                                           tracing_);
    // Ready before the first request can arrive; it moves to the listener's thread below.
    auto anchor = std::make_unique<QObject>();
    serverContext_ = std::make_shared<MCPHopContext>(anchor.get());
    quint16 port = 0;
    try {
        port = server->start();
    } catch (...) {
        // server_ and serverAnchor_ are not set yet, and the local owners free the rest. Dropping
        // the context leaves the fields as they were, so a later start() can try again.
        serverContext_.reset();
        throw;
    }
    // Qt lets an object be moved only from the thread it currently belongs to, so this is done
    // here on the creating thread.
    anchor->moveToThread(server->thread());
    // Held as a raw pointer from here on: the object now belongs to the listener's thread and may
    // be deleted only after that thread has ended, which stop() and the destructor each see to by
    // hand.
    serverAnchor_ = anchor.release();
    server_ = std::move(server);
    boundPort_.store(port);
    co_return port;
}

QCoro::Task<void> AgentControlHTTPApplication::stop()
{
    if (!server_)
        co_return;
    // Keeps the application alive across the await below, even if the caller drops its last
    // reference meanwhile.
    const std::shared_ptr<AgentControlHTTPApplication> self = shared_from_this();
    // With neither filter set this closes every session. It has to come first, because it reaches
    // the listener's thread through the context that is closed next.
    co_await disconnectSessions(std::nullopt, std::nullopt);
    if (!server_)
        co_return; // another stop finished meanwhile
    // The order matters: no more hops, then the listener's end, then the anchor that lived on its
    // thread. Deleting the anchor earlier would destroy an object whose thread may still be
    // delivering events to it.
    serverContext_->close();
    server_->stop();
    server_.reset();
    delete serverAnchor_;
    serverAnchor_ = nullptr;
    serverContext_.reset();
    boundPort_.store(0);
}

void AgentControlHTTPApplication::setResourceRouter(std::shared_ptr<AgentControlRouter> router)
{
    std::lock_guard guard(routerLock_);
    router_ = std::move(router);
}

std::shared_ptr<AgentControlRouter> AgentControlHTTPApplication::currentRouter() const
{
    // Returns a counted copy, so a session being opened keeps its router even if the GUI thread
    // swaps in another right after the lock is released.
    std::lock_guard guard(routerLock_);
    return router_;
}

QCoro::Task<void> AgentControlHTTPApplication::disconnectSessions(std::optional<QUuid> paneID,
                                                                  std::optional<AgentControlTokenHash> tokenHash)
{
    if (!server_)
        co_return;
    const std::shared_ptr<AgentControlHTTPApplication> self = shared_from_this();
    // The captures live in the closure, not in the coroutine's frame. The body does not suspend,
    // so they last long enough; an await added here would make it depend on how long the closure
    // is kept.
    std::function<QCoro::Task<void>()> work = [self, paneID, tokenHash]() -> QCoro::Task<void> {
        self->closeSessions(paneID, tokenHash);
        co_return;
    };
    try {
        co_await runOnThread<void>(serverContext_, guiContext_, std::move(work));
    } catch (const std::exception&) {
        // The listener went meanwhile, and its sessions with it.
    }
}

// A session must pass each filter that is given: a pane with a hash closes only that pane's
// sessions opened with that token, and a pane alone closes all of its sessions.
void AgentControlHTTPApplication::closeSessions(const std::optional<QUuid>& paneID,
                                                const std::optional<AgentControlTokenHash>& tokenHash)
{
    // The keys are gathered first because closeSession() erases from sessions_, which must not
    // happen while this loop iterates over it.
    QStringList matching;
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
        if (paneID && it->paneID != *paneID)
            continue;
        if (tokenHash && !(it->tokenHash == *tokenHash))
            continue;
        matching.append(it.key());
    }
    // The recorded result depends on the pane filter alone; stop() passes none and so gets
    // "server_stopped".
    for (const QString& sessionID : matching)
        closeSession(sessionID, paneID ? QStringLiteral("credential_revoked") : QStringLiteral("server_stopped"));
}

// An ID that is not in the map is ignored, so closing a session twice does no harm.
void AgentControlHTTPApplication::closeSession(const QString& sessionID, const QString& result)
{
    const auto found = sessions_.constFind(sessionID);
    if (found == sessions_.constEnd())
        return;
    // A copy, since erasing destroys the map's entry: it keeps the server and transport alive for
    // the calls below and the pane's ID for the trace.
    const SessionContext session = found.value();
    sessions_.erase(found);
    tokenStore_->unbind(sessionID);
    session.server->stop();
    session.transport->disconnect();
    tracing_.record(QStringLiteral("agent_control.session.closed"),
                    SpanAttributes{{QStringLiteral("pane.id"), Uuid::format(session.paneID)},
                                   {QStringLiteral("result"), result}});
}

// Counts all of the credential's sessions but considers only idle ones for closing. With a limit
// of 4 and last uses 3 (busy), 5, 9 and 12, the session at 5 is closed; with only three open, none
// is. At most one goes per call, enough for the one session about to be bound.
void AgentControlHTTPApplication::makeRoomForSession(const AgentControlTokenHash& tokenHash)
{
    int open = 0;
    std::optional<QString> oldestIdle;
    quint64 oldestUse = 0;
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
        if (!(it->tokenHash == tokenHash))
            continue;
        ++open;
        if (it->transport->hasRequestsInFlight())
            continue;
        // oldestUse means nothing until a first idle session is found, hence the test of
        // oldestIdle before the comparison.
        if (!oldestIdle || it->lastUsed < oldestUse) {
            oldestIdle = it.key();
            oldestUse = it->lastUsed;
        }
    }
    // With every session busy nothing is ended; the bind then refuses the new one.
    if (open >= limits_.maxSessionsPerCredential && oldestIdle)
        closeSession(*oldestIdle, QStringLiteral("evicted"));
}

// The HTTP method is compared without regard to case, the JSON "method" exactly. A missing body,
// or one that does not parse to an object, is simply not an initialize.
bool AgentControlHTTPApplication::isInitializationRequest(const AgentControlHTTPRequest& request)
{
    if (request.method.toUpper() != QLatin1String("POST") || !request.body)
        return false;
    const std::optional<QJsonObject> object = JsonReader::parseObject(*request.body);
    if (!object)
        return false;
    const QJsonValue method = object->value(QLatin1String("method"));
    return method.isString() && method.toString() == QLatin1String("initialize");
}

QCoro::Task<MCPHTTPResponse> AgentControlHTTPApplication::handle(AgentControlHTTPRequest request, CancelToken cancel,
                                                                 Admitted admitted)
{
    // Answered before admission, so a wrong path takes no slot and is not recorded as a refusal.
    if (!request.path || *request.path != QLatin1String(kEndpointPath))
        co_return ownError(404, MCPError::invalidRequest(QStringLiteral("Not Found")));

    const std::optional<QString> sessionHeader = request.header(u"MCP-Session-Id");
    const bool initialization = isInitializationRequest(request);
    const int port = boundPort_.load();

    // The last argument makes this the check that counts the request against its token. A refusal
    // leaves before RequestRelease exists and so gives no slot back.
    if (const std::optional<AgentControlHTTPRefusal> refusal = admission(request, initialization, true)) {
        if (recordsRefusal())
            tracing_.record(QStringLiteral("agent_control.request.authorization_failed"),
                            SpanAttributes{{QStringLiteral("status"), QString::number(refusal->status)},
                                           {QStringLiteral("result"), QStringLiteral("rejected")}});
        co_return AgentControlSessionValidator::answer(*refusal);
    }

    // Admitted and counted: every answer from here on gives the slot back.
    const std::optional<QString> token = bearerTokenOf(request);
    const RequestRelease release(tokenStore_, token);
    if (admitted)
        admitted();

    if (sessionHeader) {
        const auto found = sessions_.find(*sessionHeader);
        if (found != sessions_.end()) {
            // A running count rather than a clock: each use gets a distinct, higher number, so the
            // least recently used session is never a tie.
            found->lastUsed = ++useCount_;
            // With its own reference to the transport, the call below does not depend on the entry
            // staying in the map.
            const std::shared_ptr<MCPStreamableHTTPServerTransport> transport = found->transport;
            MCPHTTPResponse answer = transport->handleRequest(request, cancel);
            if (request.method.toUpper() == QLatin1String("DELETE") && answer.status() == 200) {
                // The transport ended the session itself.
                sessions_.remove(*sessionHeader);
                tokenStore_->unbind(*sessionHeader);
            }
            co_return answer;
        }
    }
    // A request that names no open session goes on only as an initialize, and openSession() then
    // creates a fresh ID instead of adopting the one in the header.
    if (!initialization)
        co_return ownError(404, MCPError::invalidRequest(QStringLiteral("MCP session not found")));
    co_return openSession(request, cancel, token, port);
}

// The window opens with a refusal, not on a clock's second. Of 25 refusals within it, the first 20
// return true and the last 5 false; the first one a second or more after the opening resets the
// count and returns true.
bool AgentControlHTTPApplication::recordsRefusal()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - refusalWindowStart_ >= std::chrono::seconds(1)) {
        refusalWindowStart_ = now;
        refusalsInWindow_ = 0;
    }
    return ++refusalsInWindow_ <= kRecordedRefusalsPerSecond;
}

std::optional<AgentControlHTTPRefusal> AgentControlHTTPApplication::admission(const AgentControlHTTPRequest& request,
                                                                              bool initialization,
                                                                              bool tracksConcurrency) const
{
    AgentControlValidationContext context;
    context.method = request.method;
    context.sessionID = request.header(u"MCP-Session-Id");
    context.isInitializationRequest = initialization;
    context.supportedProtocolVersions = MCPProtocolVersions::supported();
    // The validator is made anew for each call, so it checks against the port bound at that
    // moment.
    return AgentControlRequestValidator::forPort(tokenStore_, boundPort_.load(), limits_, tracksConcurrency)
        .validate(request, context);
}

std::optional<QByteArray> AgentControlHTTPApplication::credentialOfHead(const AgentControlHTTPRequest& head) const
{
    if (!head.path || *head.path != QLatin1String(kEndpointPath))
        return std::nullopt;
    // Without a body it cannot be told an initialisation; the validator does not ask. Nothing
    // is counted: handle() counts the whole request.
    if (admission(head, false, false))
        return std::nullopt;
    // The admission call above returns a refusal when it holds a value, so only an admitted head
    // gets this far.
    const std::optional<QString> token = bearerTokenOf(head);
    if (!token)
        return std::nullopt;
    // The token's hash: the key the store knows it by, never the token itself.
    // Held by name: its bytes() is a reference into it.
    const AgentControlTokenHash hash = AgentControlTokenHash::of(*token);
    const AgentControlTokenHash::Bytes& bytes = hash.bytes();
    // This constructor copies the bytes, so the result outlives the local hash.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Builds the session and lets it answer the initialize before anything is stored. Each failure on
// the way disconnects the transport, and stops the server if it was started, so a failed attempt
// leaves nothing in the map.
MCPHTTPResponse AgentControlHTTPApplication::openSession(const AgentControlHTTPRequest& request,
                                                         const CancelToken& cancel,
                                                         const std::optional<QString>& token, int port)
{
    const QString sessionID = Uuid::format(Uuid::create());
    // These validators run on each request the session's transport handles. The first does not
    // track concurrency, because handle() has already counted the request; counting here too would
    // take two slots for one.
    const MCPValidationPipeline pipeline{
        std::make_shared<AgentControlSessionValidator>(
            AgentControlRequestValidator::forPort(tokenStore_, port, limits_, false)),
        MCPStandardValidators::accept(),
        MCPStandardValidators::contentType(),
        MCPStandardValidators::protocolVersion(),
        MCPStandardValidators::session(),
    };
    // The transport hands out this ID, so the client, the map and the store's binding all use the
    // same one.
    const auto transport = std::make_shared<MCPStreamableHTTPServerTransport>(
        [sessionID] { return sessionID; }, pipeline);
    MCPServer::Configuration configuration;
    configuration.name = QStringLiteral("Zenquil");
    configuration.version = QStringLiteral("1.0");
    const auto server = std::make_shared<MCPServer>(configuration);

    std::optional<AgentControlSource> source;
    if (token) {
        // No session ID is passed, as this one is not bound yet.
        const AgentControlSourceLookup lookup = tokenStore_->source(*token, std::nullopt, limits_, false);
        if (const auto* found = std::get_if<AgentControlSource>(&lookup))
            source = *found;
    }
    // source is set only when there is a token, so past this check the later uses of *token are
    // sound.
    if (!source) {
        transport->disconnect();
        return ownError(401, MCPError::invalidRequest(QStringLiteral("Unable to resolve MCP session source")));
    }

    // Installed before the server starts, so the handlers are in place for its first request. The
    // router is fetched once here, and a later swap does not reach this session.
    AgentControlSessionHandlers::install(*server, currentRouter(), tokenStore_, sessionID,
                                         {guiContext_, serverContext_}, toolLists_);
    try {
        server->start(*transport);
    } catch (const std::exception&) {
        transport->disconnect();
        return ownError(500, MCPError::internalError(QStringLiteral("Unable to start MCP session")));
    }

    MCPHTTPResponse answer = transport->handleRequest(request, cancel);
    if (answer.kind == MCPHTTPResponse::Kind::Error && answer.status() >= 400) {
        server->stop();
        transport->disconnect();
        return answer;
    }
    const AgentControlTokenHash tokenHash = AgentControlTokenHash::of(*token);
    // Done only after a successful answer, so a failed initialize costs the client none of its
    // open sessions, and before the bind, which applies the limit.
    makeRoomForSession(tokenHash);
    // When the bind is refused, the transport's good answer is dropped and the client gets a 401
    // instead.
    if (!tokenStore_->bind(sessionID, *token, limits_)) {
        server->stop();
        transport->disconnect();
        return ownError(401, MCPError::invalidRequest(QStringLiteral("Unable to bind MCP session")));
    }

    // Taking a new count makes this the credential's most recently used session, so the next one
    // opened closes an older idle one first.
    sessions_.insert(sessionID, SessionContext{source->paneID, tokenHash, server, transport, ++useCount_});
    tracing_.record(QStringLiteral("agent_control.session.bound"),
                    SpanAttributes{{QStringLiteral("pane.id"), Uuid::format(source->paneID)},
                                   {QStringLiteral("pane.name"), source->paneName},
                                   {QStringLiteral("tab.id"), Uuid::format(source->tabID)},
                                   {QStringLiteral("tab.name"), source->tabName},
                                   {QStringLiteral("scope"), agentControlScopeRawValue(source->scope)},
                                   {QStringLiteral("result"), QStringLiteral("bound")}});
    return answer;
}

} // namespace zenquil
