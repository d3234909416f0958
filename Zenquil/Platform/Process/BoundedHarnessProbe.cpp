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

QCoro::Task<void> answer(std::shared_ptr<Race> race, QCoro::Task<bool> probe)
{
    bool found = false;
    try {
        found = co_await std::move(probe);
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
            timer->deleteLater();
            if (std::shared_ptr<Race> r = weak.lock())
                r->settle(false);
        });
        const QPointer<QTimer> deadline(timer);
        timer->start(limit);
        startDetached(answer(race, probe(std::move(shell), std::move(program))));
        const bool found = co_await RaceAwaiter{race};
        if (deadline)
            deadline->deleteLater();
        co_return found;
    };
}

} // namespace zenquil
