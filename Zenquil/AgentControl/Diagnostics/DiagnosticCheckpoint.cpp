/*
 * Splits long work into event loop turns by suspending the coroutine and posting its resumption to
 * the application object.
 */
#include "AgentControl/Diagnostics/DiagnosticCheckpoint.h"

#include "Support/Async.h"

#include <QCoreApplication>

#include <coroutine>

namespace zenquil {

namespace {

struct LaterEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) const
    {
        QCoreApplication* app = QCoreApplication::instance();
        // Returning false from await_suspend resumes the coroutine at once.
        if (!app)
            return false; // no loop to return to: carry on at once
        postTo(app, [handle] { handle.resume(); });
        return true;
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> DiagnosticCheckpoint::pass(CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_await LaterEventLoopTurn{};
    // Other events ran during the pause and may have cancelled the request, so the first look is
    // no longer enough.
    cancel.throwIfCancelled();
}

} // namespace zenquil
