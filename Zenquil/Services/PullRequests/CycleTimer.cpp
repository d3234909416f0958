#include "Services/PullRequests/CycleTimer.h"

#include <QTimer>

#include <utility>

namespace zenquil {

namespace {

class EventLoopCycleTimer final : public CycleTimer {
public:
    EventLoopCycleTimer(std::chrono::milliseconds delay, std::function<void()> action)
        : timer_(new QTimer)
    {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [action = std::move(action)] {
            // A copy: the action may destroy this timer, and the connection with it.
            const std::function<void()> run = action;
            run();
        });
        timer_->start(delay);
    }

    ~EventLoopCycleTimer() override
    {
        timer_->stop();
        // Possibly inside its own timeout signal: not deleted here.
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

} // namespace

std::unique_ptr<CycleTimer> CycleTimer::start(std::chrono::milliseconds delay, std::function<void()> action)
{
    return std::make_unique<EventLoopCycleTimer>(delay, std::move(action));
}

} // namespace zenquil
