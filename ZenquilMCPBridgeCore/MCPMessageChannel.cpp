#include "ZenquilMCPBridgeCore/MCPMessageChannel.h"

#include "Support/Async.h"

#include <QPointer>

namespace zenquil {

QCoro::Task<std::optional<QByteArray>> MCPMessageChannel::next(CancelToken token)
{
    for (;;) {
        // What has arrived is handed out even to a cancelled consumer: one that stops reading
        // on a cancel checks its token itself, and one draining the channel takes it all.
        if (!queue_.empty()) {
            QByteArray message = std::move(queue_.front());
            queue_.pop_front();
            if (takenHandler_)
                takenHandler_();
            co_return message;
        }
        if (ended_) {
            if (error_)
                std::rethrow_exception(error_);
            co_return std::nullopt;
        }
        token.throwIfCancelled();
        QPointer<QObject> guard(&context_);
        CancelRegistration registration(token, [this, guard] {
            if (guard)
                postTo(guard.data(), [this] { consumer_.resume(); });
        });
        co_await consumer_.wait();
    }
}

bool MCPMessageChannel::push(QByteArray message)
{
    if (ended_)
        return false;
    queue_.push_back(std::move(message));
    consumer_.resume();
    return true;
}

void MCPMessageChannel::finish()
{
    if (ended_)
        return;
    ended_ = true;
    consumer_.resume();
}

void MCPMessageChannel::fail(std::exception_ptr error)
{
    if (ended_)
        return;
    ended_ = true;
    error_ = std::move(error);
    consumer_.resume();
}

} // namespace zenquil
