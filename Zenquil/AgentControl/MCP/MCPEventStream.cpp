/*
 * Hands encoded events from a producer to one waiting coroutine through a queue. next() drains the
 * queue before it looks at the end flag, so events queued before the end still arrive. There is a
 * single reader slot, so only one next() may wait at a time.
 */
#include "AgentControl/MCP/MCPEventStream.h"

#include "ZenquilMCPBridgeCore/SSEEventWriter.h"

#include <utility>

namespace zenquil {

struct MCPEventStream::Wait {
    MCPEventStream* stream;
    bool await_ready() const noexcept { return !stream->queue_.isEmpty() || stream->ended_; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { stream->reader_ = handle; }
    void await_resume() const noexcept {}
};

void MCPEventStream::pushEvent(const QByteArray& payload)
{
    if (ended_)
        return;
    queue_.append(SSEEventWriter::event(payload));
    wake();
}

void MCPEventStream::finish()
{
    if (ended_)
        return;
    ended_ = true;
    wake();
}

void MCPEventStream::finishWithEvent(const QByteArray& payload)
{
    if (ended_)
        return;
    queue_.append(SSEEventWriter::event(payload));
    ended_ = true;
    if (const std::coroutine_handle<> reader = std::exchange(reader_, {}))
        reader.resume();
}

void MCPEventStream::wake()
{
    if (!reader_)
        return;
    // The slot is emptied before the resume is posted: two pushes in one turn post one resume, and
    // the second event simply waits in the queue.
    const std::coroutine_handle<> reader = reader_;
    reader_ = {};
    // The reader holds the stream while it waits, so this object outlives the call.
    QMetaObject::invokeMethod(this, [reader] { reader.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<QByteArray>> MCPEventStream::next()
{
    while (queue_.isEmpty() && !ended_)
        co_await Wait{this};
    if (!queue_.isEmpty())
        co_return queue_.takeFirst();
    co_return std::nullopt;
}

} // namespace zenquil
