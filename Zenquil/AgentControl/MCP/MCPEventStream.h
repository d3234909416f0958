#pragma once

#include "ZenquilMCPBridgeCore/MCPByteStream.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <coroutine>
#include <functional>
#include <optional>

namespace zenquil {

// The server-sent events of one MCP answer, pushed by the session as they come and read by
// the connection that writes them. Confined to one thread. A waiting reader is woken on a
// later turn of the event loop, never inside pushEvent() or finish().
class MCPEventStream final : public QObject, public MCPByteStream {
public:
    // An answer stream carries the answer to one request; its head may wait for that answer.
    enum class Kind { Answer, Standalone };
    explicit MCPEventStream(Kind kind = Kind::Standalone)
        : kind_(kind)
    {
    }

    // Queues one event carrying the payload; ignored once ended.
    void pushEvent(const QByteArray& payload);
    // Ends the stream after the queued events. Repeating it does nothing.
    void finish();
    // Queues the last event and ends the stream, resuming a waiting reader at once instead of
    // on a later turn: for the coroutine that answers a request, whose last step this is, so
    // nothing of its own is touched after the reader ran. Saves a round through the loop for
    // every answer.
    void finishWithEvent(const QByteArray& payload);
    bool isEnded() const { return ended_; }

    QCoro::Task<std::optional<QByteArray>> next() override;
    bool isReady() const override { return !queue_.isEmpty() || ended_; }
    bool defersHead() const override { return kind_ == Kind::Answer; }

private:
    struct Wait;
    void wake();

    Kind kind_;
    QList<QByteArray> queue_;
    bool ended_ = false;
    std::coroutine_handle<> reader_;
};

} // namespace zenquil
