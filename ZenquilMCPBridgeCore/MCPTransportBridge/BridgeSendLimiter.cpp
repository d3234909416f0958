/*
 * Hands out a fixed number of units to coroutines, parking those that must wait. A parked
 * acquire() keeps its Resumption in its own frame, while waiterOrder_ holds the turn and waiters_
 * the cost under the same id. Either release() or a cancellation takes the entry out of both and
 * then resumes the coroutine on the caller's stack.
 */
#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeSendLimiter.h"

#include "Support/Async.h"

#include <QPointer>

#include <algorithm>

namespace zenquil {

BridgeSendLimiter::BridgeSendLimiter(qint64 capacity)
    : capacity_(capacity)
    , available_(capacity)
{
}

QCoro::Task<void> BridgeSendLimiter::acquire(qint64 cost, CancelToken token)
{
    token.throwIfCancelled();
    if (waiterOrder_.empty() && available_ >= cost) {
        available_ -= cost;
        co_return;
    }
    const qint64 id = nextWaiterID_++;
    Resumption resumption;
    waiterOrder_.push_back(id);
    waiters_.emplace(id, Waiter{cost, &resumption});
    QPointer<QObject> guard(&context_);
    // The waiter may be admitted before the posted call runs; cancelWaiter() then finds no entry
    // and does nothing.
    CancelRegistration registration(token, [this, guard, id] {
        if (guard)
            postTo(guard.data(), [this, id] { cancelWaiter(id); });
    });
    co_await Suspend{&resumption};
    if (resumption.cancelled)
        throw Cancelled();
}

void BridgeSendLimiter::release(qint64 cost)
{
    available_ += cost;
    admitWaiters();
}

void BridgeSendLimiter::admitWaiters()
{
    while (!waiterOrder_.empty() && !waiters_.empty()) {
        const auto it = waiters_.find(waiterOrder_.front());
        if (it == waiters_.end() || it->second.cost > available_)
            return;
        // Units and queue are settled before the resume, as the coroutine may call back in and its
        // Resumption may be gone afterwards.
        available_ -= it->second.cost;
        Resumption* resumption = it->second.resumption;
        waiterOrder_.pop_front();
        waiters_.erase(it);
        // The admitted coroutine may release or acquire again before this returns; the loop
        // reads the queue afresh each turn.
        resumption->handle.resume();
    }
}

void BridgeSendLimiter::cancelWaiter(qint64 id)
{
    const auto it = waiters_.find(id);
    if (it == waiters_.end())
        return;
    Resumption* resumption = it->second.resumption;
    waiters_.erase(it);
    waiterOrder_.erase(std::remove(waiterOrder_.begin(), waiterOrder_.end(), id), waiterOrder_.end());
    resumption->cancelled = true;
    resumption->handle.resume();
}

} // namespace zenquil
