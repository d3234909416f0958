#pragma once

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zenquil {

// Carries one child's exit status from whoever sees the exit (any thread) to the task that
// waits for it, whichever of the two comes first. Serves one run; not reused.
class ChildProcessExitState : public std::enable_shared_from_this<ChildProcessExitState> {
public:
    static std::shared_ptr<ChildProcessExitState> create();

    // Any thread. Resumes the waiter, if one is suspended, outside the lock.
    void recordTermination(int status);

    // Called once. Returns the recorded status at once when there is one; otherwise the task
    // resumes on this thread's event loop when the status is recorded.
    QCoro::Task<int> awaitTermination();

private:
    ChildProcessExitState() = default;
    struct Awaiter;

    std::mutex mutex_;
    std::optional<int> status_;
    std::function<void(int)> continuation_;
};

} // namespace zenquil
