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
}

void TerminalOutputScheduler::stop()
{
    stopped_ = true;
    queue_.clear();
    turnTimer_->stop();
}

void TerminalOutputScheduler::requestTurn()
{
    if (!stopped_ && !inTurn_ && !queue_.empty() && !turnTimer_->isActive())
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
    requestTurn();
    return true;
}

void TerminalOutputScheduler::runTurn()
{
    if (stopped_ || inTurn_)
        return;
    ++turns_;
    inTurn_ = true;
    const auto start = clock_();
    while (!queue_.empty() && !stopped_) {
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
