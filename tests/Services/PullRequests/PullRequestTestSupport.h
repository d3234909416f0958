#pragma once

#include "Services/PullRequests/CycleTimer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zenquil::testing {

// Timers that fire only when the test says so; every arming is kept with its delay.
class FakeCycleTimers {
public:
    struct Armed {
        std::chrono::milliseconds delay{0};
        std::function<void()> action;
        std::shared_ptr<bool> alive;
        bool fired = false;
    };

    CycleTimer::Factory factory()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) -> std::unique_ptr<CycleTimer> {
            auto alive = std::make_shared<bool>(true);
            armed.append(Armed{delay, std::move(action), alive, false});
            return std::make_unique<Handle>(alive);
        };
    }

    // The one armed timer that has neither fired nor been dropped.
    Armed* pending()
    {
        for (Armed& a : armed) {
            if (*a.alive && !a.fired)
                return &a;
        }
        return nullptr;
    }
    int pendingCount() const
    {
        int n = 0;
        for (const Armed& a : armed)
            n += (*a.alive && !a.fired) ? 1 : 0;
        return n;
    }
    std::optional<double> pendingSeconds()
    {
        Armed* a = pending();
        if (!a)
            return std::nullopt;
        return double(a->delay.count()) / 1000.0;
    }
    // Fires the pending timer; false when there is none.
    bool fire()
    {
        Armed* a = pending();
        if (!a)
            return false;
        a->fired = true;
        const std::function<void()> action = a->action;
        action();
        return true;
    }

    QList<Armed> armed;

private:
    class Handle final : public CycleTimer {
    public:
        explicit Handle(std::shared_ptr<bool> alive)
            : alive_(std::move(alive))
        {
        }
        ~Handle() override { *alive_ = false; }

    private:
        std::shared_ptr<bool> alive_;
    };
};

// Runs what the event loop holds, zero-delay timers included, until it is empty.
inline void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

template <class T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

} // namespace zenquil::testing
