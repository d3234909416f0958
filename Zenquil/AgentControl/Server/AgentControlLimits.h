#pragma once

#include <QtGlobal>

#include <chrono>

namespace zenquil {

// Every numeric limit of the Agent Control server, in one value shared by the service, the
// token store, the HTTP application, the connection handler and every request validator.
// Nothing changes it while the server runs.
struct AgentControlLimits {
    // A larger request body is refused with 413; a body of exactly this size passes. The
    // connection handler stops collecting a body past it.
    qint64 maxRequestBodyBytes = 1048576;
    // The connection handler's cap on a response it writes.
    qint64 maxResponseBodyBytes = 1048576;
    // Requests of one credential admitted at once (AgentControlTokenStore::source).
    int maxConcurrentRequestsPerCredential = 4;
    // The connection handler races each request against this.
    std::chrono::milliseconds requestTimeout{30000};
    // Panes holding a credential at once (AgentControlTokenStore::registerCredential).
    int maxRegisteredCredentials = 256;
    // MCP sessions bound to one credential (AgentControlTokenStore::bind).
    int maxSessionsPerCredential = 8;
    // Guards against idle or slow clients on loopback, which any local user can reach. A new
    // connection is accepted as soon as its client has sent something (one that sends nothing,
    // after a second), and counts among the clients without a credential until the head of a
    // request shows one that passes admission; from then on it is that credential's. The connections of one credential, and those without one all together,
    // hold at most maxConnectionsPerCredential of the maxOpenConnections places. A connection
    // past its group's share takes the place of the group's own connection with the least
    // claim, and one that finds every place taken, that of the group holding the most: first
    // one whose request failed admission or that is closing after its answer; then, of a
    // credential, the one idle the longest (nothing of a next request has come), and without
    // a credential, the oldest that by what its client has sent so far shows no admitted head.
    // A connection whose request is under way keeps its place; when nothing can go, the new
    // connection is closed at once. A connection that never carried an admitted request is
    // closed after its answer. A request head larger than maxRequestHeadBytes is answered 431
    // and closed. A connection that has not sent a whole request, head and body, within
    // requestHeadTimeout (after accepting or after its last answer) is closed, and one that
    // never carried an admitted request and has no whole head within partialHeadTimeout too.
    // The time for the next request starts once the last answer has left the connection's
    // write buffer.
    int maxOpenConnections = 256;
    int maxConnectionsPerCredential = 64;
    qint64 maxRequestHeadBytes = 16384;
    std::chrono::milliseconds requestHeadTimeout{10000};
    std::chrono::milliseconds partialHeadTimeout{3000};
    // While an answer waits in the connection's write buffer for a client that reads slowly,
    // the connection is aborted and the answer dropped when the socket takes none of it for
    // this long, or when the wait exceeds responseWriteTimeout() of what it holds.
    std::chrono::milliseconds responseWriteIdleTimeout{10000};

    // The whole time a client may take for bytes waiting in the write buffer: requestTimeout
    // for each MiB of them begun, and once more; it saturates rather than wrapping.
    std::chrono::milliseconds responseWriteTimeout(qint64 bytes) const;

    bool operator==(const AgentControlLimits&) const = default;

    // The limits the application runs with: the defaults above.
    static const AgentControlLimits& defaults();
};

} // namespace zenquil
