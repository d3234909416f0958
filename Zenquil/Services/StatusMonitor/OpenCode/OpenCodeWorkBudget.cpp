/*
 * Keeps a bucket whose balance may go below zero: work is charged after it is done, and passing
 * clock time pays off the debt. The bucket refills lazily, whenever it is charged or asked about.
 * Charging alone arms no timer; overdrawn() does when it finds a debt, and the timer's look then
 * emits available() or arms it again.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeWorkBudget.h"

#include "Support/NextEmission.h"
#include "Support/TimerMilliseconds.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zenquil {

// balance_ and filled_ are set from burst_ and clock_, which must stay declared before them.
OpenCodeWorkBudget::OpenCodeWorkBudget(qint64 unitsPerSecond, qint64 burst, Clock clock)
    : unitsPerSecond_(std::max<qint64>(unitsPerSecond, 0))
    , burst_(std::max<qint64>(burst, 0))
    , clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , balance_(double(burst_))
    , filled_(clock_())
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        ++looks_;
        look();
    });
}

void OpenCodeWorkBudget::refill()
{
    const auto now = clock_();
    if (now <= filled_)
        return;
    // Seconds as a double: hours of idle time fill the bucket without overflowing anything.
    const double seconds = std::chrono::duration<double>(now - filled_).count();
    filled_ = now;
    balance_ = std::min(double(burst_), balance_ + seconds * double(unitsPerSecond_));
}

void OpenCodeWorkBudget::charge(qint64 units)
{
    charged_ += units;
    if (unitsPerSecond_ == 0)
        return;
    refill();
    balance_ -= double(std::max<qint64>(units, 0));
    // Counts once per dip, as the flag is cleared only when overdrawn() finds the balance at zero
    // or above.
    if (balance_ < 0 && !wasOverdrawn_) {
        wasOverdrawn_ = true;
        ++overdrafts_;
    }
}

bool OpenCodeWorkBudget::overdrawn()
{
    if (unitsPerSecond_ == 0)
        return false;
    refill();
    if (balance_ >= 0) {
        wasOverdrawn_ = false;
        return false;
    }
    if (!timer_.isActive()) {
        // Until the bucket is back at zero, on the clock's count.
        const double ms = std::ceil(-balance_ * 1000.0 / double(unitsPerSecond_));
        // A balance of -30,000,000 at 15,000,000 units a second waits 2,000 ms.
        timer_.start(TimerMilliseconds::of(std::chrono::milliseconds(qint64(std::clamp(ms, 1.0, 2.0e9)))));
    }
    return true;
}

double OpenCodeWorkBudget::balance()
{
    refill();
    return balance_;
}

void OpenCodeWorkBudget::clockMoved() { look(); }

void OpenCodeWorkBudget::look()
{
    if (overdrawn())
        return;
    timer_.stop();
    emit available();
}

QCoro::Task<void> OpenCodeWorkBudget::untilAvailable(CancelToken token)
{
    const QPointer<OpenCodeWorkBudget> self(this);
    for (;;) {
        // Checked after each wake-up: the budget may be gone, or another waiter may have overdrawn
        // it again.
        if (!self || token.isCancelled())
            throw Cancelled();
        if (!self->overdrawn())
            co_return;
        // A fired token wakes all waiters; those with other tokens just look again.
        CancelRegistration registration(token, [self] {
            if (self)
                QMetaObject::invokeMethod(self.data(), &OpenCodeWorkBudget::available, Qt::QueuedConnection);
        });
        co_await NextEmission(self.data(), &OpenCodeWorkBudget::available);
    }
}

} // namespace zenquil
