#include "Platform/Terminal/TerminalOutputScheduler.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zenquil {

TerminalOutputScheduler::TerminalOutputScheduler(QObject* parent)
    : QObject(parent)
    , turnTimer_(new QTimer(this))
    , clock_([] { return std::chrono::steady_clock::now(); })
{
    // A zero timer, not a posted call: input and queued work of the loop run between turns.
    turnTimer_->setSingleShot(true);
    turnTimer_->setInterval(0);
    connect(turnTimer_, &QTimer::timeout, this, &TerminalOutputScheduler::runTurn);
    holdTimer_ = new QTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setTimerType(Qt::PreciseTimer);
    connect(holdTimer_, &QTimer::timeout, this, &TerminalOutputScheduler::checkHold);
}

TerminalOutputScheduler::~TerminalOutputScheduler() = default;

bool TerminalOutputScheduler::isQueued(const Source* source) const
{
    return std::find(queue_.begin(), queue_.end(), source) != queue_.end();
}

void TerminalOutputScheduler::schedule(Source* source)
{
    if (stopped_ || !source || source == current_)
        return;
    if (!inTurn_ && !current_ && source->awaitsEcho()) {
        // The echo goes before its turn; what follows it waits in the round as usual.
        const auto at = std::find(queue_.begin(), queue_.end(), source);
        if (at != queue_.end())
            queue_.erase(at);
        (void)parseSlice(source);
        return;
    }
    if (!isQueued(source))
        queue_.push_back(source);
    requestTurn();
}

void TerminalOutputScheduler::remove(Source* source)
{
    if (current_ == source)
        current_ = nullptr;
    std::erase(queue_, source);
    if (holdSource_ == source)
        endHold();
}

void TerminalOutputScheduler::stop()
{
    stopped_ = true;
    queue_.clear();
    turnTimer_->stop();
    endHold();
}

void TerminalOutputScheduler::holdForEcho(Source* source)
{
    if (stopped_ || !source)
        return;
    const bool wasHolding = holdsForEcho();
    holdSource_ = source;
    holdUntil_ = clock_() + echoHold_;
    if (!wasHolding)
        turnTimer_->stop();
    holdTimer_->start(echoHold_);
    // What the source already had waiting goes first; its end ends the wait like an echo.
    requestTurn();
}

void TerminalOutputScheduler::afterEcho(std::function<void()> work)
{
    if (!work)
        return;
    if (holdsForEcho()) {
        afterEcho_.push_back(std::move(work));
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TerminalOutputScheduler::checkHold()
{
    if (!holdsForEcho())
        return;
    const auto left = holdUntil_ - clock_();
    if (left <= std::chrono::nanoseconds::zero()) {
        endHold();
        return;
    }
    holdTimer_->start(std::max<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(1)));
}

void TerminalOutputScheduler::endHold()
{
    if (!holdsForEcho())
        return;
    holdSource_ = nullptr;
    holdTimer_->stop();
    // After the drawing that ended the wait, on a later turn of the loop.
    for (std::function<void()>& work : std::exchange(afterEcho_, {}))
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    const QPointer<TerminalOutputScheduler> self(this);
    emit echoHoldEnded();
    if (self)
        requestTurn();
}

void TerminalOutputScheduler::requestTurn()
{
    if (stopped_ || inTurn_ || queue_.empty() || turnTimer_->isActive())
        return;
    // While an echo is awaited only its own pane has a turn.
    if (holdsForEcho() && !isQueued(holdSource_))
        return;
    turnTimer_->start();
}

bool TerminalOutputScheduler::parseSlice(Source* source)
{
    const QPointer<TerminalOutputScheduler> self(this);
    current_ = source;
    source->parseOutput(kSliceBytes);
    // What the output set off may have dropped the session that owns this scheduler.
    if (!self)
        return false;
    // Gone meanwhile (removed itself, or the scheduler stopped): nothing more to do with it.
    if (current_ != source || stopped_) {
        current_ = nullptr;
        return true;
    }
    current_ = nullptr;
    if (source->hasWaitingOutput() && !isQueued(source))
        queue_.push_back(source);
    if (source == holdSource_ && !source->awaitsEcho())
        endHold(); // its echo is drawn
    if (!self)
        return false;
    requestTurn();
    return true;
}

void TerminalOutputScheduler::runTurn()
{
    if (stopped_ || inTurn_)
        return;
    checkHold();
    if (holdsForEcho()) {
        // Only the pane whose echo is awaited; the round goes on once it has come.
        const auto at = std::find(queue_.begin(), queue_.end(), holdSource_);
        if (at == queue_.end())
            return;
        queue_.erase(at);
        ++turns_;
        (void)parseSlice(holdSource_);
        return;
    }
    ++turns_;
    inTurn_ = true;
    const auto start = clock_();
    while (!queue_.empty() && !stopped_ && !holdsForEcho()) {
        Source* source = queue_.front();
        queue_.pop_front();
        if (!parseSlice(source))
            return;
        if (clock_() - start >= budget_)
            break;
    }
    inTurn_ = false;
    turnTimer_->stop();
    requestTurn();
}

} // namespace zenquil
