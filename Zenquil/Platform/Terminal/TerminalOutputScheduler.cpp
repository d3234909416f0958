#include "Platform/Terminal/TerminalOutputScheduler.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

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
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, &TerminalOutputScheduler::runTurn);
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
        const QPointer<TerminalOutputScheduler> self(this);
        const bool opened = openTurn();
        if (!parseSlice(source) || !self)
            return;
        drawFrames();
        closeTurn(opened);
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
    releaseHeld(nullptr);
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
    if (!afterHeld_.empty()) {
        afterHeld_.push_back(std::move(work)); // in order, behind the work of the last echo
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TerminalOutputScheduler::releaseHeld(const View* view)
{
    if (view)
        std::erase(heldViews_, view);
    if (!heldViews_.empty() && view)
        return;
    heldViews_.clear();
    for (std::function<void()>& work : std::exchange(afterHeld_, {}))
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
    const Source* held = std::exchange(holdSource_, nullptr);
    holdTimer_->stop();
    // After the drawing that ended the wait and the frames it kept back, on a later turn of
    // the loop.
    for (const ViewState& state : views_)
        if (state.waiting && state.source != held && !stopped_)
            heldViews_.push_back(state.view);
    for (std::function<void()>& work : std::exchange(afterEcho_, {}))
        afterHeld_.push_back(std::move(work));
    if (heldViews_.empty())
        releaseHeld(nullptr);
    const QPointer<TerminalOutputScheduler> self(this);
    emit echoHoldEnded();
    if (!self)
        return;
    requestTurn();
    // The frames that waited for the echo: at the end of the turn that brought it, else soon.
    if (!turnOpen_)
        armFrameTimer();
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
    if (inTurn_)
        return;
    const QPointer<TerminalOutputScheduler> self(this);
    const bool opened = openTurn();
    if (!stopped_) {
        checkHold();
        if (holdsForEcho()) {
            // Only the pane whose echo is awaited; the round goes on once it has come.
            const auto at = std::find(queue_.begin(), queue_.end(), holdSource_);
            if (at != queue_.end()) {
                queue_.erase(at);
                ++turns_;
                if (!parseSlice(holdSource_))
                    return;
            }
        } else {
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
    }
    if (!self)
        return;
    drawFrames();
    closeTurn(opened);
}

// ---- Frames ----

void TerminalOutputScheduler::addView(View* view, const Source* source)
{
    if (!view)
        return;
    if (ViewState* known = stateOf(view)) {
        known->source = source;
        return;
    }
    ViewState state;
    state.view = view;
    state.source = source;
    views_.push_back(state);
    if (view->waitingRows() > 0)
        requestFrame(view);
}

void TerminalOutputScheduler::removeView(View* view)
{
    if (!view)
        return;
    std::erase_if(views_, [view](const ViewState& state) { return state.view == view; });
    if (std::find(heldViews_.begin(), heldViews_.end(), view) != heldViews_.end())
        releaseHeld(view);
}

TerminalOutputScheduler::ViewState* TerminalOutputScheduler::stateOf(const View* view)
{
    const auto at = std::find_if(views_.begin(), views_.end(), [view](const ViewState& s) { return s.view == view; });
    return at == views_.end() ? nullptr : &*at;
}

const TerminalOutputScheduler::ViewState* TerminalOutputScheduler::stateOf(const View* view) const
{
    return const_cast<TerminalOutputScheduler*>(this)->stateOf(view);
}

bool TerminalOutputScheduler::hasWaitingFrames() const
{
    return std::any_of(views_.begin(), views_.end(), [](const ViewState& s) { return s.waiting; });
}

bool TerminalOutputScheduler::isInFrameInterval(const View* view) const
{
    const ViewState* state = stateOf(view);
    // Rows still waiting (a frame drawn in parts, or kept back) count as a frame in progress.
    return state && (state->waiting || (state->lastFrame && clock_() < *state->lastFrame + state->view->frameInterval()));
}

bool TerminalOutputScheduler::isDue(const ViewState& state, std::chrono::steady_clock::time_point now) const
{
    if (!state.waiting)
        return false;
    if (holdsForEcho() && state.source != holdSource_)
        return false; // drawn now, it would come before the echo
    return state.echo || state.midFrame || !state.lastFrame || now >= *state.lastFrame + state.view->frameInterval();
}

void TerminalOutputScheduler::requestFrame(View* view, bool echo)
{
    ViewState* state = stateOf(view);
    if (!state)
        return;
    if (!state->waiting) {
        state->waiting = true;
        state->waitingSince = clock_();
    }
    // While the round waits for this view's echo, what it shows is that echo, however late
    // it came.
    echo = echo || (holdsForEcho() && state->source == holdSource_);
    state->echo = state->echo || echo;
    if (drawing_)
        return; // a paint asked again: its own turn's end, or the next, draws it
    if (echo) {
        // Ahead of everything, within what is left of the turn.
        const QPointer<TerminalOutputScheduler> self(this);
        const bool opened = openTurn();
        if (!drawView(view, kFrameBudget - (clock_() - turnStart_)) || !self)
            return;
        closeTurn(opened);
        return;
    }
    if (!turnOpen_)
        armFrameTimer();
}

bool TerminalOutputScheduler::openTurn()
{
    if (turnOpen_)
        return false;
    turnOpen_ = true;
    turnStart_ = clock_();
    turnDrawn_ = {};
    return true;
}

void TerminalOutputScheduler::closeTurn(bool opened)
{
    if (!opened)
        return;
    turnOpen_ = false;
    longestTurn_ = std::max<std::chrono::nanoseconds>(longestTurn_, clock_() - turnStart_);
    armFrameTimer();
}

void TerminalOutputScheduler::refillCredit(std::chrono::steady_clock::time_point now)
{
    const double cap = double(std::chrono::nanoseconds(kDrawSlice).count());
    if (creditAt_)
        credit_ = std::min(cap, credit_ + double((now - *creditAt_).count()) * kDrawShare);
    else
        credit_ = cap;
    creditAt_ = now;
}

void TerminalOutputScheduler::drawFrames()
{
    if (drawing_ || views_.empty())
        return;
    const QPointer<TerminalOutputScheduler> self(this);
    std::vector<const View*> drawn; // one frame a view a turn
    auto now = clock_();
    refillCredit(now);
    for (;;) {
        // First things first: an echo, a view kept waiting too long, the focused view, then
        // the one that has waited longest.
        const auto rank = [&](const ViewState& s) {
            if (s.echo)
                return 0;
            if (now - s.waitingSince >= kLongestFrameWait)
                return 1;
            return s.view->hasUserFocus() ? 2 : 3;
        };
        const ViewState* best = nullptr;
        const ViewState* focused = nullptr;
        int bestRank = 0;
        for (const ViewState& s : views_) {
            if (!isDue(s, now) || std::find(drawn.begin(), drawn.end(), s.view) != drawn.end())
                continue;
            if (credit_ <= 0 && !s.echo)
                continue;
            const int r = rank(s);
            if (!best || r < bestRank || (r == bestRank && s.waitingSince < best->waitingSince)) {
                best = &s;
                bestRank = r;
            }
            if (s.view->hasUserFocus())
                focused = &s;
        }
        if (!best)
            return;
        // A view kept waiting goes before the focused one, but never twice in a row: the
        // focused view keeps at least every other frame.
        if (bestRank == 1 && focused && focused != best) {
            if (std::exchange(focusPassed_, !focusPassed_))
                best = focused;
        } else if (best == focused) {
            focusPassed_ = false;
        }
        const std::chrono::nanoseconds allowance =
            std::min<std::chrono::nanoseconds>(kFrameBudget - (now - turnStart_), kDrawSlice - turnDrawn_);
        // Once the turn drew something, it ends before a row that does not fit.
        if (turnDrawn_ > std::chrono::nanoseconds::zero() && double(allowance.count()) < std::max(best->rowCost, 1.0))
            return;
        View* view = best->view;
        drawn.push_back(view);
        if (!drawView(view, allowance) || !self)
            return;
        now = clock_();
        refillCredit(now);
    }
}

bool TerminalOutputScheduler::drawView(View* view, std::chrono::nanoseconds allowance)
{
    ViewState* state = stateOf(view);
    if (!state)
        return true;
    const int rows = view->waitingRows();
    if (rows <= 0) {
        state->waiting = state->echo = state->midFrame = false;
        return true;
    }
    // A view not measured yet draws one row first, to learn what its rows cost.
    int grant = state->measured ? rows : 1;
    if (state->rowCost > 0)
        grant = int(std::clamp<double>(std::floor(double(allowance.count()) / state->rowCost), 1, rows));
    const QPointer<TerminalOutputScheduler> self(this);
    const auto start = clock_();
    drawing_ = true;
    const int done = view->drawRows(grant, state->echo);
    if (!self)
        return false;
    drawing_ = false;
    const auto end = clock_();
    state = stateOf(view);
    if (!state)
        return true;
    const std::chrono::nanoseconds cost = end - start;
    // Quick to rise, slow to fall: one cheap frame does not let a costly view overrun a turn.
    const double sample = double(cost.count()) / std::max(done, 1);
    state->rowCost = sample > state->rowCost ? sample : (3 * state->rowCost + sample) / 4;
    state->measured = true;
    // The user's own echo is not counted against the others' drawing.
    if (!state->echo)
        credit_ -= double(cost.count());
    turnDrawn_ += cost;
    drawingTime_ += cost;
    if (std::find(heldViews_.begin(), heldViews_.end(), view) != heldViews_.end())
        releaseHeld(view);
    if (!state->midFrame)
        state->lastFrame = start;
    if (done > 0 && done < rows && view->waitingRows() > 0) {
        // The rest goes on in a later turn, without a new interval, behind the other views
        // waiting: a view whose rows change faster than they are drawn takes no more. One
        // already kept waiting too long stays so, behind the others kept waiting: otherwise it
        // would wait that long again for each part, and a costly focused view would leave it
        // a part per kLongestFrameWait.
        const bool keptWaiting = start - state->waitingSince >= kLongestFrameWait;
        state->midFrame = true;
        state->echo = false;
        state->waitingSince = keptWaiting ? end - kLongestFrameWait : end;
        return true;
    }
    state->waiting = state->echo = state->midFrame = false;
    return true;
}

void TerminalOutputScheduler::armFrameTimer()
{
    if (turnOpen_ || holdsForEcho())
        return; // the turn's end, or the echo's, arms it
    const auto now = clock_();
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const ViewState& s : views_) {
        if (!s.waiting)
            continue;
        const auto due = s.echo || s.midFrame || !s.lastFrame ? now : *s.lastFrame + s.view->frameInterval();
        earliest = earliest ? std::min(*earliest, due) : due;
    }
    if (!earliest) {
        frameTimer_->stop();
        return;
    }
    refillCredit(now);
    auto at = *earliest;
    if (credit_ <= 0)
        at = std::max(at, now + std::chrono::nanoseconds(qint64(-credit_ / kDrawShare) + 1));
    if (at <= now) {
        frameTimer_->stop();
        if (!turnTimer_->isActive())
            turnTimer_->start();
        return;
    }
    const auto wait = std::max<std::chrono::milliseconds>(std::chrono::ceil<std::chrono::milliseconds>(at - now),
                                                          std::chrono::milliseconds(1));
    if (!frameTimer_->isActive() || std::chrono::milliseconds(frameTimer_->remainingTime()) > wait)
        frameTimer_->start(wait);
}

} // namespace zenquil
