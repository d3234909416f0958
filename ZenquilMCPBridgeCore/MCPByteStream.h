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

    // True when next() would give its chunk, or the end, without waiting: a writer gathers
    // such chunks into one write.
    virtual bool isReady() const { return false; }
    // True when the response head may wait for the first chunk or the end, as it may for one
    // request's answer (a long-lived event stream sends its head at once).
    virtual bool defersHead() const { return false; }
};

} // namespace zenquil
