#pragma once

#include "AgentControl/MCP/MCPHopContext.h"
#include "Support/Async.h"
#include "Support/CancelToken.h"

#include <QCoroTask>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zenquil {

// The thread meant to run the work was gone (or going) before it could.
struct MCPThreadHopDropped : std::runtime_error {
    MCPThreadHopDropped()
        : std::runtime_error("The thread meant to run the work is gone")
    {
    }
};

namespace detail {

template <class T>
struct MCPHopState {
    std::shared_ptr<MCPHopContext> home;
    std::coroutine_handle<> awaiting;
    std::atomic<bool> settled{false};
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;

    // Once only: by the work's end, a cancel, or a dropped post. A closed home leaves the
    // awaiting coroutine suspended for good; that happens only as its thread ends.
    void settle(std::exception_ptr failure)
    {
        if (settled.exchange(true))
            return;
        if (failure)
            error = failure;
        const std::coroutine_handle<> handle = awaiting;
        home->post([handle] { handle.resume(); });
    }
};

// Shared by the copies of the posted call: when Qt drops the call unrun, the last copy's end
// still wakes the caller.
template <class T>
struct MCPHopTicket {
    std::shared_ptr<MCPHopState<T>> state;
    bool ran = false;
    ~MCPHopTicket()
    {
        if (!ran)
            state->settle(std::make_exception_ptr(MCPThreadHopDropped()));
    }
};

template <class T>
QCoro::Task<void> runHopWork(std::shared_ptr<MCPHopState<T>> state, std::function<QCoro::Task<T>()> work)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await work();
        } else {
            T result = co_await work();
            if (!state->settled.load())
                state->value = std::move(result);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    state->settle(failure);
}

template <class T>
struct MCPHopAwaiter {
    std::shared_ptr<MCPHopContext> target;
    std::function<QCoro::Task<T>()> work;
    std::shared_ptr<MCPHopState<T>> state;
    CancelToken cancel;
    std::optional<CancelToken::CallbackId> callback;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        state->awaiting = handle;
        const std::weak_ptr<MCPHopState<T>> weak = state;
        callback = cancel.onCancel([weak] {
            if (const auto strong = weak.lock())
                strong->settle(std::make_exception_ptr(Cancelled()));
        });
        auto ticket = std::make_shared<MCPHopTicket<T>>();
        ticket->state = state;
        auto posted = [ticket, work = std::move(work)]() mutable {
            ticket->ran = true;
            startDetached(runHopWork<T>(ticket->state, std::move(work)));
        };
        if (!target->post(std::move(posted)))
            ticket.reset(); // refused: the ticket's end settles with "dropped"
    }
    void await_resume()
    {
        if (callback)
            cancel.removeCallback(*callback);
    }
};

} // namespace detail

// Runs work on target's thread and resumes the caller on home's thread (the caller's own)
// with its result or its exception. A cancel of the token resumes the caller at once with
// Cancelled; the work then goes on to its end and its result is dropped.
template <class T>
QCoro::Task<T> runOnThread(std::shared_ptr<MCPHopContext> target, std::shared_ptr<MCPHopContext> home,
                           std::function<QCoro::Task<T>()> work, CancelToken cancel = {})
{
    auto state = std::make_shared<detail::MCPHopState<T>>();
    state->home = std::move(home);
    // A named awaiter: temporaries inside co_await expressions are fragile with this compiler.
    detail::MCPHopAwaiter<T> awaiter;
    awaiter.target = std::move(target);
    awaiter.work = std::move(work);
    awaiter.state = state;
    awaiter.cancel = cancel;
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace zenquil
