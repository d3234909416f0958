#include "Support/CancelToken.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace zenquil {

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    CallbackId nextId = 1;
    std::map<CallbackId, std::function<void()>> callbacks;
};

CancelToken::CancelToken()
    : state_(std::make_shared<State>())
{
}

void CancelToken::cancel()
{
    std::vector<std::function<void()>> run;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true))
            return;
        for (auto& [id, cb] : state_->callbacks)
            run.push_back(std::move(cb));
        state_->callbacks.clear();
    }
    for (auto& cb : run)
        cb();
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
    std::lock_guard lock(state_->mutex);
    state_->callbacks.erase(id);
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
