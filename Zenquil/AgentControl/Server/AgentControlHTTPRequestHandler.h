#pragma once

#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/MCPHTTPResponse.h"

#include <QCoroTask>

#include <QByteArray>

#include <functional>
#include <optional>

namespace zenquil {

// What the connection layer hands every complete, size-checked request to: the HTTP
// application with its MCP sessions. Called on the server's thread; the answer is awaited
// there too.
class AgentControlHTTPRequestHandler {
public:
    virtual ~AgentControlHTTPRequestHandler() = default;

    // Called, at most once, when the request showed a valid credential: from then on its
    // connection is one of that credential's places. Only on the server's thread.
    using Admitted = std::function<void()>;

    // Always gives an answer. The token is cancelled once the answer is no longer wanted (the
    // request timed out or the connection went); an answer given after that is dropped.
    virtual QCoro::Task<MCPHTTPResponse> handle(AgentControlHTTPRequest request, CancelToken cancel,
                                                Admitted admitted) = 0;

    // The credential a request with this head (no body yet) shows, when handle() would admit
    // it: a key that is the same for every request of that credential and tells nothing of the
    // token. Decides only whose place the connection takes at the connection cap; the answer
    // is still handle()'s. Only on the server's thread.
    virtual std::optional<QByteArray> credentialOfHead(const AgentControlHTTPRequest& head) const = 0;
};

} // namespace zenquil
