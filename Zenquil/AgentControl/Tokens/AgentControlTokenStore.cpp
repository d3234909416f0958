/*
 * Issues one random token per pane and answers which pane a token or session belongs to, from
 * three maps under one mutex. A lookup goes from token hash or session id to pane id, and from
 * there to the registration. The maps must change together: a registration keeps its own hash and
 * session ids so that removeLocked can clear the matching entries in the other two. source admits
 * a request and may count it, and finishRequest takes that count back.
 */
#include "AgentControl/Tokens/AgentControlTokenStore.h"

#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace zenquil {

namespace {

constexpr std::size_t kTokenBytes = 32;

} // namespace

AgentControlTokenStore::AgentControlTokenStore(TracingService& tracing)
    : tracing_(tracing)
{
    // Safe to repeat; without a working random source no token may ever be made.
    if (sodium_init() < 0)
        std::abort();
}

AgentControlTokenStore::AgentControlTokenStore()
    : AgentControlTokenStore(TracingService::shared())
{
}

QString AgentControlTokenStore::randomToken()
{
    // randombytes_buf cannot fail softly: it aborts rather than hand out weak bytes.
    std::array<unsigned char, kTokenBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // For 32 bytes this is 44 characters: the first 30 bytes give 40, the last two give 3 without
    // padding, and one more is the terminating zero at which fromLatin1 stops.
    std::array<char, sodium_base64_ENCODED_LEN(kTokenBytes, variant)> text{};
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    // Both local buffers hold the secret, so each is wiped as soon as its content has been
    // converted.
    sodium_memzero(bytes.data(), bytes.size());
    QString token = QString::fromLatin1(text.data());
    sodium_memzero(text.data(), text.size());
    return token;
}

AgentControlCredential AgentControlTokenStore::registerCredential(const AgentControlSource& source,
                                                                  const AgentControlLimits& limits)
{
    AgentControlCredential credential{QUrl(QString::fromLatin1(kPlaceholderEndpoint)), randomToken(), source};
    const AgentControlTokenHash hash = AgentControlTokenHash::of(credential.bearerToken);

    std::lock_guard guard(lock_);
    // Only a pane without a credential counts against the cap: with a cap of 8 and 8 panes
    // registered, a ninth is refused while the other eight can still get a new token.
    const bool known = registrations_.contains(source.paneID);
    if (!known && registrations_.size() >= limits.maxRegisteredCredentials)
        throw AgentControlAuthorizationFailure(AgentControlAuthorizationFailure::Kind::TooManyRequests);
    // The old credential goes first. Inserting over it would lose its hash and session ids, and
    // their entries in the other two maps would stay behind.
    removeLocked(source.paneID);
    registrations_.insert(source.paneID, Registration{hash, source, 0, {}});
    tokenToPane_.insert(hash, source.paneID);
    return credential;
}

std::optional<AgentControlTokenHash> AgentControlTokenStore::tokenHash(const QUuid& paneID) const
{
    std::lock_guard guard(lock_);
    const auto it = registrations_.constFind(paneID);
    if (it == registrations_.cend())
        return std::nullopt;
    return it->tokenHash;
}

// The caller must hold lock_ and may use the returned pointer only while it holds it, since a
// change to registrations_ can move or destroy the entry.
AgentControlTokenStore::Registration* AgentControlTokenStore::findLocked(const AgentControlTokenHash& hash,
                                                                         QUuid* paneID)
{
    const auto pane = tokenToPane_.constFind(hash);
    if (pane == tokenToPane_.cend())
        return nullptr;
    const auto it = registrations_.find(*pane);
    if (it == registrations_.end())
        return nullptr;
    if (paneID)
        *paneID = *pane;
    return &*it;
}

void AgentControlTokenStore::removeLocked(const QUuid& paneID)
{
    const auto it = registrations_.find(paneID);
    if (it == registrations_.end())
        return;
    // The registration is the only list of which hash and sessions belong to the pane, so it is
    // erased last, after both have been used.
    tokenToPane_.remove(it->tokenHash);
    for (const QString& session : std::as_const(it->sessionIDs))
        sessionToPane_.remove(session);
    registrations_.erase(it);
}

AgentControlSourceLookup AgentControlTokenStore::source(QStringView token, const std::optional<QString>& sessionID,
                                                        const AgentControlLimits& limits, bool tracksConcurrency)
{
    using Kind = AgentControlAuthorizationFailure::Kind;
    const AgentControlTokenHash hash = AgentControlTokenHash::of(token);

    std::lock_guard guard(lock_);
    QUuid paneID;
    Registration* registration = findLocked(hash, &paneID);
    if (!registration)
        return AgentControlAuthorizationFailure(Kind::InvalidToken);
    // This comes before the session checks, so a credential at its limit gets TooManyRequests even
    // with an unknown session. With a limit of 4, the fourth request sees a count of 3 and passes,
    // and the fifth sees 4 and is refused.
    if (tracksConcurrency && registration->activeRequests >= limits.maxConcurrentRequestsPerCredential)
        return AgentControlAuthorizationFailure(Kind::TooManyRequests);
    if (sessionID) {
        const auto owner = sessionToPane_.constFind(*sessionID);
        if (owner == sessionToPane_.cend())
            return AgentControlAuthorizationFailure(Kind::UnknownSession);
        // Both directions must agree: the session maps to this token's pane, and the pane's
        // registration lists the session.
        if (*owner != paneID || !registration->sessionIDs.contains(*sessionID))
            return AgentControlAuthorizationFailure(Kind::SessionTokenMismatch);
    }
    // Counting waits until every check has passed, so a refused request leaves nothing to undo.
    // Calling finishRequest for one would take away the count of another request still running.
    if (tracksConcurrency)
        ++registration->activeRequests;
    return registration->source;
}

void AgentControlTokenStore::finishRequest(QStringView token)
{
    const AgentControlTokenHash hash = AgentControlTokenHash::of(token);
    std::lock_guard guard(lock_);
    if (Registration* registration = findLocked(hash); registration && registration->activeRequests > 0)
        --registration->activeRequests;
}

bool AgentControlTokenStore::bind(const QString& sessionID, QStringView token, const AgentControlLimits& limits)
{
    const AgentControlTokenHash hash = AgentControlTokenHash::of(token);
    std::lock_guard guard(lock_);
    QUuid paneID;
    Registration* registration = findLocked(hash, &paneID);
    // All tests come before the first insert, so a refusal leaves both maps as they were.
    if (!registration || sessionToPane_.contains(sessionID)
        || registration->sessionIDs.size() >= limits.maxSessionsPerCredential)
        return false;
    sessionToPane_.insert(sessionID, paneID);
    registration->sessionIDs.insert(sessionID);
    return true;
}

std::optional<AgentControlSource> AgentControlTokenStore::source(const QString& sessionID) const
{
    std::lock_guard guard(lock_);
    const auto pane = sessionToPane_.constFind(sessionID);
    if (pane == sessionToPane_.cend())
        return std::nullopt;
    const auto it = registrations_.constFind(*pane);
    if (it == registrations_.cend())
        return std::nullopt;
    return it->source;
}

void AgentControlTokenStore::unbind(const QString& sessionID)
{
    std::lock_guard guard(lock_);
    const auto pane = sessionToPane_.constFind(sessionID);
    if (pane == sessionToPane_.cend())
        return;
    // The iterator into sessionToPane_ supplies the pane id for this lookup, so its entry is
    // erased only afterwards.
    const auto it = registrations_.find(*pane);
    if (it != registrations_.end())
        it->sessionIDs.remove(sessionID);
    sessionToPane_.erase(pane);
}

void AgentControlTokenStore::revoke(const QUuid& paneID)
{
    std::lock_guard guard(lock_);
    removeLocked(paneID);
}

void AgentControlTokenStore::revoke(const QUuid& paneID, const std::optional<QString>& paneName,
                                    const std::optional<QUuid>& tabID, const std::optional<QString>& tabName)
{
    // The one-argument overload takes and releases the lock itself. Holding lock_ here would
    // deadlock, as std::mutex is not recursive, and the tracer below would run under it.
    revoke(paneID);
    if (!paneName || !tabID || !tabName)
        return;
    // The event is recorded even when the pane had no credential, because the call above does not
    // tell whether it removed one.
    tracing_.record(QStringLiteral("agent_control.credential.revoked"),
                    {{QStringLiteral("pane.id"), Uuid::format(paneID)},
                     {QStringLiteral("pane.name"), *paneName},
                     {QStringLiteral("tab.id"), Uuid::format(*tabID)},
                     {QStringLiteral("tab.name"), *tabName},
                     {QStringLiteral("result"), QStringLiteral("revoked")}});
}

void AgentControlTokenStore::updateScope(AgentControlScope scope)
{
    std::lock_guard guard(lock_);
    // source hands out copies, so a request already admitted keeps the scope it was given, and the
    // next lookup sees the new one. A pane registered later brings its scope in the source passed
    // to registerCredential.
    for (Registration& registration : registrations_)
        registration.source.scope = scope;
}

void AgentControlTokenStore::clear()
{
    // One lock covers all three maps, so no lookup finds a hash or session whose registration is
    // already gone.
    std::lock_guard guard(lock_);
    registrations_.clear();
    tokenToPane_.clear();
    sessionToPane_.clear();
}

int AgentControlTokenStore::registrationCount() const
{
    std::lock_guard guard(lock_);
    return int(registrations_.size());
}

std::optional<int> AgentControlTokenStore::activeRequests(const QUuid& paneID) const
{
    std::lock_guard guard(lock_);
    const auto it = registrations_.constFind(paneID);
    if (it == registrations_.cend())
        return std::nullopt;
    return it->activeRequests;
}

} // namespace zenquil
