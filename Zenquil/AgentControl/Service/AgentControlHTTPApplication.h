#pragma once

#include "AgentControl/Server/AgentControlHTTPRefusal.h"
#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "AgentControl/Server/AgentControlLimits.h"
#include "AgentControl/Service/AgentControlHTTPApplicationControl.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace zenquil {

class AgentControlHTTPServer;
class AgentControlTokenStore;
class AgentControlToolListCache;
class MCPHopContext;
class MCPServer;
class MCPStreamableHTTPServerTransport;
class TracingService;

// The loopback MCP endpoint "/mcp" behind Agent Control: admits every request, routes it to
// the MCP session its "MCP-Session-Id" names or opens a session for "initialize", and binds
// each session to the credential that opened it. Sessions close on DELETE, when their
// credential is replaced or revoked, and when the server stops. A credential at its session
// limit that opens another gives up its least recently used session with no request in
// flight (a client that crashed never sends DELETE); only when all are busy is it refused.
//
// Control (start, stop, router, disconnect) comes from the GUI thread; requests and every
// session live on the listener's thread, so the session map needs no lock.
class AgentControlHTTPApplication final : public AgentControlHTTPRequestHandler,
                                          public AgentControlHTTPApplicationControl,
                                          public std::enable_shared_from_this<AgentControlHTTPApplication> {
public:
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr const char* kEndpointPath = "/mcp";

    // Make it on the GUI thread (as a shared_ptr).
    AgentControlHTTPApplication(std::shared_ptr<AgentControlTokenStore> tokenStore, AgentControlLimits limits,
                                std::shared_ptr<AgentControlRouter> router, TracingService& tracing);
    ~AgentControlHTTPApplication() override;

    QCoro::Task<int> start() override;
    QCoro::Task<void> stop() override;
    void setResourceRouter(std::shared_ptr<AgentControlRouter> router) override;
    QCoro::Task<void> disconnectSessions(std::optional<QUuid> paneID,
                                         std::optional<AgentControlTokenHash> tokenHash) override;

    QCoro::Task<MCPHTTPResponse> handle(AgentControlHTTPRequest request, CancelToken cancel,
                                        Admitted admitted) override;
    std::optional<QByteArray> credentialOfHead(const AgentControlHTTPRequest& head) const override;

    // The bound port, 0 while stopped. Any thread.
    int boundPort() const { return boundPort_.load(); }
    // Open sessions; call on the listener's thread (tests ask through handle()).
    int sessionCountOnServerThread() const { return int(sessions_.size()); }

    static bool isInitializationRequest(const AgentControlHTTPRequest& request);

private:
    struct SessionContext {
        QUuid paneID;
        AgentControlTokenHash tokenHash;
        std::shared_ptr<MCPServer> server;
        std::shared_ptr<MCPStreamableHTTPServerTransport> transport;
        // When a request last named the session, on the application's own count.
        quint64 lastUsed = 0;
    };
    class Forwarder;

    // The admission check of a request to the endpoint: nothing when it is admitted.
    std::optional<AgentControlHTTPRefusal> admission(const AgentControlHTTPRequest& request, bool initialization,
                                                     bool tracksConcurrency) const;
    MCPHTTPResponse openSession(const AgentControlHTTPRequest& request, const CancelToken& cancel,
                                const std::optional<QString>& token, int port);
    void closeSessions(const std::optional<QUuid>& paneID, const std::optional<AgentControlTokenHash>& tokenHash);
    void closeSession(const QString& sessionID, const QString& result);
    // Ends the credential's least recently used idle session when it has no room for another.
    void makeRoomForSession(const AgentControlTokenHash& tokenHash);
    std::shared_ptr<AgentControlRouter> currentRouter() const;
    // Whether this refusal is recorded: at most 20 in a second, so that a client without a
    // token cannot flood the log. On the listener's thread only.
    bool recordsRefusal();

    std::shared_ptr<AgentControlTokenStore> tokenStore_;
    AgentControlLimits limits_;
    TracingService& tracing_;

    mutable std::mutex routerLock_;
    std::shared_ptr<AgentControlRouter> router_;

    std::unique_ptr<QObject> guiAnchor_;
    std::shared_ptr<MCPHopContext> guiContext_;
    std::unique_ptr<AgentControlHTTPServer> server_;
    QObject* serverAnchor_ = nullptr;
    std::shared_ptr<MCPHopContext> serverContext_;
    std::atomic<int> boundPort_{0};

    // Used on the listener's thread only, by every session.
    std::shared_ptr<AgentControlToolListCache> toolLists_;
    QHash<QString, SessionContext> sessions_;
    quint64 useCount_ = 0;
    std::chrono::steady_clock::time_point refusalWindowStart_{};
    int refusalsInWindow_ = 0;
};

} // namespace zenquil
