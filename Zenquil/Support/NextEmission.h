#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace zenquil {

// `co_await NextEmission(sender, &Sender::signal)` waits for the signal's next emission and
// resumes on a later turn of the loop. qCoro(sender, signal) does the same, but each emission
// queues a call into its awaiter: a signal emitted twice before the first call arrives makes
// the second run inside an awaiter that is gone (freed memory, or a coroutine resumed twice).
// Here those late calls find nobody waiting. A sender destroyed while waiting never resumes
// the waiter, as with qCoro; one gone before the wait does not suspend it at all.
//
// With a time limit the waiter also resumes once the limit has passed, sender or not, and the
// co_await yields whether the signal came first. A time-out and an emission that race wake it
// once.
template <class Sender, class Signal>
class NextEmission {
public:
    NextEmission(Sender* sender, Signal signal)
        : sender_(sender)
        , signal_(signal)
    {
    }
    NextEmission(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
        : sender_(sender)
        , signal_(signal)
        , timeout_(timeout)
    {
    }
    // Moved only before it waits (QCoro passes awaitables on by value).
    NextEmission(NextEmission&& other) noexcept
        : sender_(std::move(other.sender_))
        , signal_(other.signal_)
        , timeout_(other.timeout_)
        , waiting_(std::move(other.waiting_))
        , timer_(std::move(other.timer_))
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
            waiting_->handle = {};
    }

    bool await_ready() const noexcept { return sender_.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        waiting_ = std::make_shared<Waiting>();
        waiting_->handle = handle;
        connection_ = QObject::connect(
            sender_.data(), signal_, sender_.data(),
            [waiting = waiting_] {
                if (const std::coroutine_handle<> resumed = std::exchange(waiting->handle, {})) {
                    waiting->emitted = true;
                    resumed.resume();
                }
            },
            Qt::QueuedConnection);
        if (timeout_) {
            timer_ = std::make_unique<QTimer>();
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
            // The timer's own event already comes on a later turn; nothing runs after the call.
            QObject::connect(timer_.get(), &QTimer::timeout, [waiting = waiting_] {
                if (const std::coroutine_handle<> resumed = std::exchange(waiting->handle, {}))
                    resumed.resume();
            });
            timer_->start(std::max<std::chrono::milliseconds>(*timeout_, std::chrono::milliseconds(0)));
        }
    }
    // True when the signal woke the waiter, false when the time limit or a missing sender did.
    bool await_resume() const noexcept { return waiting_ && waiting_->emitted; }

private:
    struct Waiting {
        std::coroutine_handle<> handle;
        bool emitted = false;
    };

    QPointer<Sender> sender_;
    Signal signal_;
    std::optional<std::chrono::milliseconds> timeout_;
    std::shared_ptr<Waiting> waiting_;
    std::unique_ptr<QTimer> timer_;
    QMetaObject::Connection connection_;
};

} // namespace zenquil
