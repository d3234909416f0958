#include "Support/CancelToken.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zenquil {

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable callbackDone;
    CallbackId nextId = 1;
    std::map<CallbackId, std::function<void()>> callbacks;
    // The callback cancel() is running right now, and the thread running it.
    CallbackId running = 0;
    std::thread::id runningThread;
};

CancelToken::CancelToken()
    : state_(std::make_shared<State>())
{
}

void CancelToken::cancel()
{
    std::unique_lock lock(state_->mutex);
    if (state_->cancelled.exchange(true))
        return;
    state_->runningThread = std::this_thread::get_id();
    // One at a time, outside the lock, so that removeCallback() can tell whether the
    // callback it removes is still running.
    while (!state_->callbacks.empty()) {
        auto it = state_->callbacks.begin();
        const CallbackId id = it->first;
        std::function<void()> cb = std::move(it->second);
        state_->callbacks.erase(it);
        state_->running = id;
        lock.unlock();
        try {
            cb();
        } catch (...) {
            // A throwing callback must not keep the others from running.
        }
        cb = nullptr; // release what it captured before anyone is told it is done
        lock.lock();
        state_->running = 0;
        state_->callbackDone.notify_all();
    }
}

bool CancelToken::isCancelled() const
{
    return state_->cancelled.load();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancelToken::CallbackId CancelToken::onCancel(std::function<void()> callback)
{
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            const CallbackId id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancelToken::removeCallback(CallbackId id)
{
    std::unique_lock lock(state_->mutex);
    if (state_->callbacks.erase(id) > 0)
        return;
    // Already taken by a cancel() on another thread: wait until it has returned, so that the
    // caller may free what the callback uses. On the cancelling thread itself (a callback
    // removing itself or another) there is nothing to wait for.
    if (id != 0 && state_->running == id && state_->runningThread != std::this_thread::get_id())
        state_->callbackDone.wait(lock, [&] { return state_->running != id; });
}

CancelRegistration::CancelRegistration(CancelToken token, std::function<void()> callback)
    : token_(std::move(token))
    , id_(token_.onCancel(std::move(callback)))
{
}

CancelRegistration::~CancelRegistration()
{
    if (id_ != 0)
        token_.removeCallback(id_);
}

} // namespace zenquil
