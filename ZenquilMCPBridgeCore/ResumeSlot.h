#pragma once

#include <coroutine>
#include <utility>

namespace zenquil {

// Holds at most one suspended coroutine until someone resumes it. Used on one thread.
// resume() runs the coroutine at once, on the caller's stack, the way a finishing QCoro task
// resumes whoever awaits it; state must be settled before calling it.
class ResumeSlot {
public:
    struct Awaiter {
        ResumeSlot* slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { slot->handle_ = handle; }
        void await_resume() const noexcept {}
    };

    // co_await slot.wait() suspends until resume().
    Awaiter wait() { return Awaiter{this}; }
    bool isWaiting() const { return bool(handle_); }
    void resume()
    {
        if (auto handle = std::exchange(handle_, {}))
            handle.resume();
    }

private:
    std::coroutine_handle<> handle_;
};

} // namespace zenquil
