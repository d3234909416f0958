#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zenquil {

// A one-shot timer that fires its action once on the GUI thread's event loop. Destroying it
// before it fires means it never fires; the action may destroy the timer that runs it.
class CycleTimer {
public:
    using Factory = std::function<std::unique_ptr<CycleTimer>(std::chrono::milliseconds delay,
                                                              std::function<void()> action)>;

    virtual ~CycleTimer() = default;

    // A timer on the current thread's event loop.
    static std::unique_ptr<CycleTimer> start(std::chrono::milliseconds delay, std::function<void()> action);
};

} // namespace zenquil
