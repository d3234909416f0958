#pragma once

#include "AgentControl/Server/AgentControlAuthorizationFailure.h"
#include "AgentControl/Server/AgentControlLimits.h"
#include "AgentControl/Tokens/AgentControlCredential.h"
#include "AgentControl/Tokens/AgentControlSource.h"
#include "AgentControl/Tokens/AgentControlTokenHash.h"
#include "Workspace/AgentControlCredentialRevoker.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>
#include <variant>

namespace zenquil {

class TracingService;

// The answer of an admission lookup: who the caller is, or why the request is refused.
using AgentControlSourceLookup = std::variant<AgentControlSource, AgentControlAuthorizationFailure>;

// The in-memory register of Agent Control bearer credentials, one per pane: it issues
// tokens, keeps only their SHA-256, tells for each request who the caller is, counts each
// credential's requests in flight and records which MCP sessions each credential opened.
// Nothing of it is written anywhere, so a restart invalidates every token.
//
// Used from the GUI thread (register, revoke, scope, clear) and the HTTP thread (admission,
// sessions, completion): every member takes one lock for its whole work on the maps and calls
// nothing outside the store while holding it; tokens are hashed before the lock is taken.
// Members that take a token take it in clear and never keep, log or echo it.
class AgentControlTokenStore final : public AgentControlCredentialRevoker {
public:
    // The endpoint of a credential fresh from the store; the service puts the live one in.
    static constexpr const char* kPlaceholderEndpoint = "http://127.0.0.1:0/mcp";

    // The tracer records revocations made through the workspace's revoker port.
    explicit AgentControlTokenStore(TracingService& tracing);
    AgentControlTokenStore();
    AgentControlTokenStore(const AgentControlTokenStore&) = delete;
    AgentControlTokenStore& operator=(const AgentControlTokenStore&) = delete;

    // A new token for the source's pane, replacing the pane's earlier credential with its
    // sessions and count. At maxRegisteredCredentials a pane without a credential is refused
    // by throwing TooManyRequests (nothing changes); a pane that has one is never refused.
    AgentControlCredential registerCredential(const AgentControlSource& source, const AgentControlLimits& limits);

    // The pane's current token hash; nothing when it has no credential.
    std::optional<AgentControlTokenHash> tokenHash(const QUuid& paneID) const;

    // Admission of a presented token, with the request's MCP session if it names one.
    // The first failing check decides: InvalidToken (unknown or replaced token),
    // TooManyRequests (the credential already has maxConcurrentRequestsPerCredential requests
    // in flight), UnknownSession (a session never bound), SessionTokenMismatch (a session
    // opened with another credential). On success the source as it is now is returned and,
    // with tracksConcurrency, the request is counted: call finishRequest once when it ends.
    // tracksConcurrency false is the second check of a request that is already counted: the
    // in-flight test is skipped, so that request itself never pushes its credential over the
    // limit and the limit admits exactly maxConcurrentRequestsPerCredential requests at once.
    AgentControlSourceLookup source(QStringView token, const std::optional<QString>& sessionID,
                                    const AgentControlLimits& limits, bool tracksConcurrency);

    // One counted request of this token ended. Never below zero; a token replaced, revoked or
    // cleared meanwhile is ignored, so a late completion never lowers a newer credential's count.
    void finishRequest(QStringView token);

    // Binds a new MCP session to the token's credential. False for an unknown token, a
    // session identifier already bound (to any credential) or a credential at
    // maxSessionsPerCredential.
    bool bind(const QString& sessionID, QStringView token, const AgentControlLimits& limits);
    // Who owns a bound session, with the current scope.
    std::optional<AgentControlSource> source(const QString& sessionID) const;
    // Forgets one session binding; unknown identifiers are ignored.
    void unbind(const QString& sessionID);

    // Drops the pane's credential, its hash and its session bindings; an unknown pane is ignored.
    void revoke(const QUuid& paneID);
    // The workspace's port (closing panes and tabs, failed launches): revokes the pane and,
    // with name, tab id and tab name all given, records "agent_control.credential.revoked".
    void revoke(const QUuid& paneID, const std::optional<QString>& paneName, const std::optional<QUuid>& tabID,
                const std::optional<QString>& tabName) override;

    // Gives every registered credential the new scope; hashes, counts and sessions stay.
    void updateScope(AgentControlScope scope);
    // Forgets every credential and session (the server stopped).
    void clear();

    // For tests and diagnostics of the store's bookkeeping.
    int registrationCount() const;
    std::optional<int> activeRequests(const QUuid& paneID) const;

private:
    struct Registration {
        AgentControlTokenHash tokenHash;
        AgentControlSource source;
        int activeRequests = 0;
        QSet<QString> sessionIDs;
    };

    static QString randomToken();

    // The pane whose current token has this hash, with its registration; both or neither.
    Registration* findLocked(const AgentControlTokenHash& hash, QUuid* paneID = nullptr);
    void removeLocked(const QUuid& paneID);

    TracingService& tracing_;
    mutable std::mutex lock_;
    QHash<QUuid, Registration> registrations_;
    QHash<AgentControlTokenHash, QUuid> tokenToPane_;
    QHash<QString, QUuid> sessionToPane_;
};

} // namespace zenquil
