#pragma once

#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "Support/CancelToken.h"
#include "ZenquilMCPBridgeCore/MCPHTTPResponse.h"

#include <QCoroTask>

#include <functional>

namespace zenquil {

// What the connection layer hands every complete, size-checked request to: the HTTP
// application with its MCP sessions. Called on the server's thread; the answer is awaited
// there too.
class AgentControlHTTPRequestHandler {
public:
    virtual ~AgentControlHTTPRequestHandler() = default;

    // Called, at most once, when the request showed a valid credential: from then on its
    // connection is never closed to make room for others. Only on the server's thread.
    using Admitted = std::function<void()>;

    // Always gives an answer. The token is cancelled once the answer is no longer wanted (the
    // request timed out or the connection went); an answer given after that is dropped.
    virtual QCoro::Task<MCPHTTPResponse> handle(AgentControlHTTPRequest request, CancelToken cancel,
                                                Admitted admitted) = 0;

    // Whether a request with this head (no body yet) shows a credential that handle() would
    // admit. Decides only who keeps a place at the connection cap while the body comes; the
    // answer is still handle()'s. Only on the server's thread.
    virtual bool admitsHead(const AgentControlHTTPRequest& head) const = 0;
};

} // namespace zenquil
