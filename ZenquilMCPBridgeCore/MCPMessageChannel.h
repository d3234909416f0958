#pragma once

#include "ZenquilMCPBridgeCore/MCPMessageStream.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"

#include <QObject>

#include <deque>
#include <exception>
#include <functional>

namespace zenquil {

// A message stream fed by its owner on the same thread: push() messages, then finish() or
// fail(). Messages pushed before the end are still delivered, then the end or the error.
class MCPMessageChannel final : public MCPMessageStream {
public:
    MCPMessageChannel() = default;
    MCPMessageChannel(const MCPMessageChannel&) = delete;
    MCPMessageChannel& operator=(const MCPMessageChannel&) = delete;

    QCoro::Task<std::optional<QByteArray>> next(CancelToken token = {}) override;

    // False, and nothing queued, once the channel has ended.
    bool push(QByteArray message);
    void finish();
    void fail(std::exception_ptr error);

    bool hasEnded() const { return ended_; }
    qsizetype queuedCount() const { return qsizetype(queue_.size()); }
    // Called each time the consumer takes a message.
    void setTakenHandler(std::function<void()> handler) { takenHandler_ = std::move(handler); }

private:
    std::deque<QByteArray> queue_;
    bool ended_ = false;
    std::exception_ptr error_;
    ResumeSlot consumer_;
    std::function<void()> takenHandler_;
    // Cancellation wakes the consumer on a later turn of this thread's loop, never inside
    // whoever cancelled.
    QObject context_;
};

} // namespace zenquil
