#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace zenquil {

// An asynchronous sequence of byte chunks, such as the server-sent events of one MCP answer.
// next() gives the following chunk, or nothing once the sequence has ended normally. It throws
// Cancelled when the sequence was cancelled and any other exception when it failed; after
// either, or after the end, it is not called again. Used on one thread.
class MCPByteStream {
public:
    virtual ~MCPByteStream() = default;
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
};

} // namespace zenquil
