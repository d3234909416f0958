#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace zenquil {

// The messages a transport receives, each one complete JSON-RPC message or batch without
// framing. next() gives the following message, or nothing once the stream has ended
// normally; it throws the stream's error once it has failed, and Cancelled when the token
// is cancelled while it waits. One consumer, on the thread the stream lives on.
class MCPMessageStream {
public:
    virtual ~MCPMessageStream() = default;
    virtual QCoro::Task<std::optional<QByteArray>> next(CancelToken token = {}) = 0;
};

} // namespace zenquil
