#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <map>

namespace zenquil {

// A counting semaphore for coroutines on one thread, admitting strictly in arrival order:
// once anyone waits, a new acquisition queues behind them even when its cost would fit.
// A cancelled waiter leaves the queue with Cancelled; the ones behind it wait for the next
// release. Costs above the capacity are never admitted (callers keep within it).
class BridgeSendLimiter {
public:
    explicit BridgeSendLimiter(qint64 capacity);
    BridgeSendLimiter(const BridgeSendLimiter&) = delete;
    BridgeSendLimiter& operator=(const BridgeSendLimiter&) = delete;

    // Returns once cost units are taken. Throws Cancelled, taking nothing, when the token is
    // cancelled before or while waiting.
    QCoro::Task<void> acquire(qint64 cost, CancelToken token = {});
    // Gives units back and admits the queued waiters that now fit, oldest first.
    void release(qint64 cost);

    qint64 capacity() const { return capacity_; }
    qint64 available() const { return available_; }
    qsizetype waiterCount() const { return qsizetype(waiterOrder_.size()); }
    // The identifier the next queued waiter will get.
    qint64 nextWaiterID() const { return nextWaiterID_; }

private:
    struct Resumption {
        std::coroutine_handle<> handle;
        bool cancelled = false;
    };
    struct Waiter {
        qint64 cost;
        Resumption* resumption;
    };
    struct Suspend {
        Resumption* resumption;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { resumption->handle = handle; }
        void await_resume() const noexcept {}
    };

    void admitWaiters();
    void cancelWaiter(qint64 id);

    qint64 capacity_;
    qint64 available_;
    qint64 nextWaiterID_ = 0;
    std::deque<qint64> waiterOrder_;
    std::map<qint64, Waiter> waiters_;
    // Cancellations reach the limiter on a later turn of its thread's loop.
    QObject context_;
};

} // namespace zenquil
