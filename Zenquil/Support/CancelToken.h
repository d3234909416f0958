#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace zenquil {

// Thrown (or returned as a state) when an awaited operation ends because it was cancelled.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// A cancellation flag shared by copies of the token. Callbacks registered with onCancel run
// once, on the thread that calls cancel() (at once when already cancelled), outside any lock.
// removeCallback() returns only once the callback is not running on another thread, so what
// it uses may be freed right after. Callbacks must not throw (an exception is dropped).
// Every awaited operation registers an abort hook, so a cancel resumes the awaiting coroutine.
class CancelToken {
public:
    using CallbackId = std::uint64_t;

    CancelToken();

    void cancel();
    bool isCancelled() const;
    // Throws Cancelled when cancelled.
    void throwIfCancelled() const;

    CallbackId onCancel(std::function<void()> callback);
    void removeCallback(CallbackId id);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Removes its callback when it goes out of scope.
class CancelRegistration {
public:
    CancelRegistration(CancelToken token, std::function<void()> callback);
    ~CancelRegistration();
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

private:
    CancelToken token_;
    CancelToken::CallbackId id_;
};

} // namespace zenquil
