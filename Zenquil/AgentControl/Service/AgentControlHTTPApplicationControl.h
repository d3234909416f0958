#pragma once

#include "AgentControl/Tokens/AgentControlTokenHash.h"

#include <QCoroTask>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

class AgentControlRouter;

// What the Agent Control service drives of its HTTP application. GUI thread.
class AgentControlHTTPApplicationControl {
public:
    virtual ~AgentControlHTTPApplicationControl() = default;

    // Binds the listener and gives its port; while started, the same port again. Throws
    // std::exception with the reason when nothing could be bound.
    virtual QCoro::Task<int> start() = 0;
    // Closes every session and the listener.
    virtual QCoro::Task<void> stop() = 0;
    // The router sessions opened from now on answer through; open ones keep theirs.
    virtual void setResourceRouter(std::shared_ptr<AgentControlRouter> router) = 0;
    // Closes the sessions of the pane (every pane when none), only those opened with that
    // token when a hash is given.
    virtual QCoro::Task<void> disconnectSessions(std::optional<QUuid> paneID,
                                                 std::optional<AgentControlTokenHash> tokenHash) = 0;
};

} // namespace zenquil
