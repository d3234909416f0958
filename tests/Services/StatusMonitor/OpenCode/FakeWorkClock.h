#pragma once

#include "Services/StatusMonitor/OpenCode/OpenCodeWorkBudget.h"

#include <chrono>
#include <memory>

namespace zenquil::testing {

// A work budget's clock that moves only when the test moves it.
struct FakeWorkClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now = std::make_shared<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::time_point() + std::chrono::hours(1));
    OpenCodeWorkBudget::Clock clock() const
    {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::nanoseconds by) { *now += by; }
};

} // namespace zenquil::testing
