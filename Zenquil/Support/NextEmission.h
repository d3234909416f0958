#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <utility>

namespace zenquil {

// `co_await NextEmission(sender, &Sender::signal)` waits for the signal's next emission and
// resumes on a later turn of the loop. qCoro(sender, signal) does the same, but each emission
// queues a call into its awaiter: a signal emitted twice before the first call arrives makes
// the second run inside an awaiter that is gone (freed memory, or a coroutine resumed twice).
// Here those late calls find nobody waiting. A sender destroyed while waiting never resumes
// the waiter, as with qCoro; one gone before the wait does not suspend it at all.
template <class Sender, class Signal>
class NextEmission {
public:
    NextEmission(Sender* sender, Signal signal)
        : sender_(sender)
        , signal_(signal)
    {
    }
    // Moved only before it waits (QCoro passes awaitables on by value).
    NextEmission(NextEmission&& other) noexcept
        : sender_(std::move(other.sender_))
        , signal_(other.signal_)
        , waiting_(std::move(other.waiting_))
        , connection_(std::exchange(other.connection_, {}))
    {
    }
    NextEmission(const NextEmission&) = delete;
    NextEmission& operator=(const NextEmission&) = delete;
    NextEmission& operator=(NextEmission&&) = delete;
    ~NextEmission()
    {
        QObject::disconnect(connection_);
        if (waiting_)
            *waiting_ = {};
    }

    bool await_ready() const noexcept { return sender_.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        waiting_ = std::make_shared<std::coroutine_handle<>>(handle);
        connection_ = QObject::connect(
            sender_.data(), signal_, sender_.data(),
            [waiting = waiting_](auto&&...) {
                if (const std::coroutine_handle<> resumed = std::exchange(*waiting, {}))
                    resumed.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    QPointer<Sender> sender_;
    Signal signal_;
    std::shared_ptr<std::coroutine_handle<>> waiting_;
    QMetaObject::Connection connection_;
};

} // namespace zenquil
