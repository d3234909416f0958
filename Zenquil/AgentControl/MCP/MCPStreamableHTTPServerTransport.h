#pragma once

#include "AgentControl/MCP/MCPJSONRPCMessage.h"
#include "AgentControl/MCP/MCPRequestValidator.h"
#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/MCPHTTPResponse.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

class MCPEventStream;
class MCPServer;

// The server side of MCP's streamable HTTP transport for one stateful session:
//   POST    one JSON-RPC message. "initialize" opens the session under the generator's
//           identifier. A request is answered at once with an event stream that carries its
//           one response and then ends; a notification or response gets 202.
//   GET     the session's one stream for messages the server sends on its own (none yet).
//   DELETE  ends the session and every stream of it; 200.
// Every request of these methods passes the validation pipeline first; other methods get
// 405, and every request after the session ended 404. Every answer names the session once
// it exists. Confined to one thread.
class MCPStreamableHTTPServerTransport final : public std::enable_shared_from_this<MCPStreamableHTTPServerTransport> {
public:
    using SessionIDGenerator = std::function<QString()>;

    MCPStreamableHTTPServerTransport(SessionIDGenerator generator, MCPValidationPipeline pipeline);
    ~MCPStreamableHTTPServerTransport();
    MCPStreamableHTTPServerTransport(const MCPStreamableHTTPServerTransport&) = delete;
    MCPStreamableHTTPServerTransport& operator=(const MCPStreamableHTTPServerTransport&) = delete;

    // The token ends what the request left running once its answer is no longer wanted.
    MCPHTTPResponse handleRequest(const AgentControlHTTPRequest& request, CancelToken cancel = {});
    // Ends the session: every stream ends and every later request gets 404.
    void disconnect();

    const std::optional<QString>& sessionID() const { return sessionID_; }
    bool isTerminated() const { return terminated_; }
    // A request of the session still awaits its answer (the GET stream does not count).
    bool hasRequestsInFlight() const { return !requestStreams_.isEmpty(); }

    // Called by MCPServer::start. Throws std::logic_error when a server is attached already or
    // the transport has ended.
    void attach(std::weak_ptr<MCPServer> server);

private:
    MCPHTTPResponse post(const AgentControlHTTPRequest& request, const CancelToken& cancel);
    MCPHTTPResponse get(const AgentControlHTTPRequest& request, const CancelToken& cancel);
    MCPHTTPResponse remove(const AgentControlHTTPRequest& request);
    std::optional<MCPHTTPResponse> validate(const AgentControlHTTPRequest& request, bool isInitialization) const;
    MCPHTTPResponse refuse(int status, MCPError error, MCPHTTPResponse::Headers extra = {}) const;
    MCPHTTPResponse streamAnswer(std::shared_ptr<MCPEventStream> stream) const;
    MCPHTTPResponse::Headers sessionHeaders() const;
    void endAllStreams();

    static QCoro::Task<void> serve(std::weak_ptr<MCPStreamableHTTPServerTransport> transport,
                                   std::shared_ptr<MCPServer> server, MCPJSONRPCMessage request,
                                   std::shared_ptr<MCPEventStream> stream);

    SessionIDGenerator generator_;
    MCPValidationPipeline pipeline_;
    std::weak_ptr<MCPServer> server_;
    bool attached_ = false;
    std::optional<QString> sessionID_;
    bool terminated_ = false;
    QHash<QByteArray, std::shared_ptr<MCPEventStream>> requestStreams_;
    std::shared_ptr<MCPEventStream> standaloneStream_;
};

} // namespace zenquil
