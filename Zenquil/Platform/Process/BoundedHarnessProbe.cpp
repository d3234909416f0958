#include "Platform/Process/BoundedHarnessProbe.h"

#include "Support/Async.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>

namespace zenquil {

namespace {

// The first of the probe's answer and the deadline wins; the waiting coroutine resumes once.
struct Race {
    std::optional<bool> result;
    std::coroutine_handle<> waiter;

    void settle(bool value)
    {
        if (result)
            return;
        result = value;
        if (std::coroutine_handle<> h = std::exchange(waiter, {}))
            h.resume();
    }
};

struct RaceAwaiter {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    bool await_resume() const noexcept { return *race->result; }
};

// The probe function is a parameter, so it lives in this frame for as long as its task runs:
// a coroutine lambda reaches its captures through the function object, and the caller's
// copy is gone once the deadline has won.
QCoro::Task<void> answer(std::shared_ptr<Race> race, HarnessDetector::ProbeRunner probe, QString shell,
                         QString program)
{
    bool found = false;
    try {
        found = co_await probe(std::move(shell), std::move(program));
    } catch (...) {
        found = false;
    }
    race->settle(found);
}

} // namespace

HarnessDetector::ProbeRunner BoundedHarnessProbe::wrap(HarnessDetector::ProbeRunner probe,
                                                        std::chrono::milliseconds limit)
{
    if (!probe) {
        probe = [](QString shell, QString program) {
            return HarnessDetector::processProbe(std::move(shell), std::move(program));
        };
    }
    return [probe, limit](QString shell, QString program) -> QCoro::Task<bool> {
        auto race = std::make_shared<Race>();
        std::weak_ptr<Race> weak = race;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
            // Resuming the waiter below may end it; the timer is still emitting here.
            timer->deleteLater();
            if (std::shared_ptr<Race> r = weak.lock())
                r->settle(false);
        });
        const QPointer<QTimer> deadline(timer);
        timer->start(limit);
        startDetached(answer(race, probe, std::move(shell), std::move(program)));
        // A named awaiter: g++ 12 destroys a braced temporary inside co_await twice, which
        // released the race while the late probe still had to settle it.
        RaceAwaiter awaiter{race};
        const bool found = co_await awaiter;
        // An answer in time: the deadline has not fired, so nothing runs inside it now. It
        // goes with this call, never firing later into whatever runs then.
        if (deadline && deadline->isActive())
            delete deadline.data();
        co_return found;
    };
}

} // namespace zenquil
