/*
 * Hands an exit status from the thread that records it to a coroutine that waits for it. The mutex
 * decides which side came first: a status already stored is returned without suspending, and
 * otherwise a continuation is left behind for the recording thread to call. That call only posts
 * an event, so the coroutine itself resumes on the thread where it suspended.
 */
#include "Platform/Process/ChildProcessExitState.h"

#include <QObject>

namespace zenquil {

struct ChildProcessExitState::Awaiter {
    std::shared_ptr<ChildProcessExitState> state;
    int status = 0;

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        // A receiver on the waiting thread, so the waiter resumes there whichever thread
        // records the exit.
        auto* anchor = new QObject();
        {
            // Checking and registering under one lock leaves no gap in which a status could be
            // recorded unnoticed.
            std::lock_guard lock(state->mutex_);
            if (!state->status_) {
                state->continuation_ = [this, handle, anchor](int recorded) {
                    status = recorded;
                    QMetaObject::invokeMethod(
                        anchor,
                        [handle, anchor] {
                            // The anchor is still delivering this event, so it can't be deleted
                            // directly.
                            anchor->deleteLater();
                            handle.resume();
                        },
                        Qt::QueuedConnection);
                };
                return true;
            }
            status = *state->status_;
        }
        delete anchor;
        return false;
    }

    int await_resume() const noexcept { return status; }
};

std::shared_ptr<ChildProcessExitState> ChildProcessExitState::create()
{
    return std::shared_ptr<ChildProcessExitState>(new ChildProcessExitState());
}

void ChildProcessExitState::recordTermination(int status)
{
    std::function<void(int)> waiter;
    {
        std::lock_guard lock(mutex_);
        if (!continuation_) {
            if (!status_)
                status_ = status;
            return;
        }
        // Moved out so that it runs once, after the lock is released.
        waiter = std::move(continuation_);
        continuation_ = nullptr;
    }
    waiter(status);
}

QCoro::Task<int> ChildProcessExitState::awaitTermination()
{
    // A named awaiter: g++ 12 mishandles a braced temporary inside co_await.
    Awaiter awaiter{shared_from_this()};
    co_return co_await awaiter;
}

} // namespace zenquil
