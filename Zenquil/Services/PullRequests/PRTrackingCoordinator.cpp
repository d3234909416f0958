/*
 * Runs the polling loop that refreshes pull requests: a subscription starts a probe for its
 * repository, and a cycle covers the panes whose probe has succeeded. Each cycle reads the
 * branches first and then sends the batch query, while the timer is set again after every run.
 * Starting a cycle advances a token, and the coroutine compares it after its waits to find out
 * whether it has been replaced. Because the coordinator can be destroyed during any wait,
 * coroutines and posted lambdas hold it through a QPointer and test that before use.
 */
#include "Services/PullRequests/PRTrackingCoordinator.h"

#include "Platform/Git/GitRepositoryProbes.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/PullRequests/ApplicationActiveStateObserver.h"
#include "Support/Async.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zenquil {

namespace {

const QString kResultKey = QStringLiteral("result");

bool isGitHubHost(const QString& host)
{
    return host.compare(QStringLiteral("github.com"), Qt::CaseInsensitive) == 0;
}

// Rounds to whole milliseconds, which matters once the back-off has divided the interval: 400 s /
// 1.5 is 266.666… s and becomes 266667 ms.
std::chrono::milliseconds secondsToDelay(double seconds)
{
    return std::chrono::milliseconds(qint64(std::llround(seconds * 1000.0)));
}

} // namespace

PRTrackingCoordinator::PRTrackingCoordinator()
    : PRTrackingCoordinator(Options{})
{
}

PRTrackingCoordinator::PRTrackingCoordinator(Options options)
    : options_(std::move(options))
{
    if (options_.followApplicationState) {
        appStateObserver_ = new ApplicationActiveStateObserver(
            [self = QPointer<PRTrackingCoordinator>(this)](bool active) {
                // Each reaction on a later turn, like every other piece of work started here.
                if (!self)
                    return;
                // The pointer is tested again inside the posted lambda, since the coordinator may
                // be destroyed between this call and that later turn.
                postTo(self, [self, active] {
                    if (!self)
                        return;
                    if (active)
                        self->resume();
                    else
                        self->pause();
                });
            },
            this);
    }
}

PRTrackingCoordinator::~PRTrackingCoordinator()
{
    cycleTimer_.reset();
    cancelActiveBatch();
}

bool PRTrackingCoordinator::isTrackingEnabled()
{
    // A missing setting is an empty optional, which compares unequal to one holding false, so
    // tracking is on by default.
    return SettingsPersistence::readPRTrackingEnabled() != std::optional<bool>(false);
}

PRPollingSettings PRTrackingCoordinator::pollingSettings()
{
    if (const std::optional<PRPollingSettings> stored = SettingsPersistence::readPRPollingSettings())
        return stored->withFloors();
    return PRPollingSettings{};
}

SpanTime PRTrackingCoordinator::now() const
{
    return options_.now ? options_.now() : SpanClock::now();
}

std::shared_ptr<GitHubCLIRunning> PRTrackingCoordinator::runner() const
{
    return options_.runner ? options_.runner : GitHubCLIRunning::shared();
}

TracingService& PRTrackingCoordinator::tracing() const
{
    return options_.tracing ? *options_.tracing : TracingService::shared();
}

// Passes the task on without awaiting it, so no coroutine frame of this method depends on the
// coordinator while the caller waits.
QCoro::Task<std::optional<QString>> PRTrackingCoordinator::fetchBranch(QString workingDirectory)
{
    if (options_.fetchBranch)
        return options_.fetchBranch(std::move(workingDirectory));
    return GitRepositoryProbes::fetchBranch(std::move(workingDirectory));
}

QCoro::Task<std::optional<RepoIdentity>> PRTrackingCoordinator::fetchRepoIdentity(QString workingDirectory)
{
    if (options_.fetchRepoIdentity)
        return options_.fetchRepoIdentity(std::move(workingDirectory));
    return GitRepositoryProbes::fetchOriginRepoIdentity(std::move(workingDirectory));
}

QCoro::Task<QList<std::pair<QUuid, PullRequest>>> PRTrackingCoordinator::checkBranchesForResolvedPRs(
    QList<BranchInfo> branches, std::shared_ptr<SpanHandle> parent)
{
    return checkBranchesForResolvedPRs(std::move(branches), std::move(parent), options_.runner, tracing());
}

// --- subscriptions ----------------------------------------------------------------------------

void PRTrackingCoordinator::subscribe(const Subscription& subscription, PRDataHandler onPRData)
{
    SubscriberRecord record;
    record.workingDirectory = subscription.workingDirectory;
    record.paneName = subscription.paneName;
    record.tabID = subscription.tabID;
    record.tabName = subscription.tabName;
    record.callback = std::move(onPRData);
    record.isActive = subscription.isActive;
    // Every call gets a new serial, also for a pane that is already subscribed, so a probe still
    // under way for the replaced record cannot write into this one.
    record.serial = ++nextSerial_;

    // Subscribing a known pane again keeps its last pull request and shows it at once. Owner,
    // repository and branch are not carried over, because the working directory may have changed;
    // the pane sits out cycles until its new probe answers.
    const auto existing = subscribers_.constFind(subscription.paneID);
    if (existing != subscribers_.cend() && existing->lastData) {
        record.lastData = existing->lastData;
        if (record.callback)
            record.callback(record.lastData);
    }
    subscribers_.insert(subscription.paneID, record);

    startDetached(probeRemote(QPointer<PRTrackingCoordinator>(this), subscription.paneID, record.serial,
                              subscription.workingDirectory));

    // While paused nothing starts here; resume() does it later. With a timer already running, the
    // new pane waits for the next cycle instead of forcing an extra query.
    if (!isPaused_ && !cycleTimer_) {
        runCycle();
        scheduleCycleTimer();
    }
}

void PRTrackingCoordinator::unsubscribe(const QUuid& paneID)
{
    subscribers_.remove(paneID);
    // Timer and batch are shared by all panes, so they stop only when the last one leaves.
    if (!subscribers_.isEmpty())
        return;
    cycleTimer_.reset();
    cancelActiveBatch();
}

QCoro::Task<void> PRTrackingCoordinator::probeRemote(QPointer<PRTrackingCoordinator> self, QUuid paneID,
                                                     std::uint64_t serial, QString workingDirectory)
{
    // The task is created while the coordinator is known to exist; after the awaits below, self
    // may be null and is tested before it is used again.
    QCoro::Task<std::optional<RepoIdentity>> probe = self->fetchRepoIdentity(std::move(workingDirectory));
    const std::optional<RepoIdentity> identity = co_await std::move(probe);
    // The answer is taken on a later turn, also when it came at once: the cycle that a
    // subscription starts never includes the pane it was started for.
    co_await sleepFor(std::chrono::milliseconds(0));
    // Another host's repository is never asked about: GitHub would answer for a namesake.
    if (!self || !identity || !isGitHubHost(identity->host))
        co_return;
    const auto record = self->subscribers_.find(paneID);
    // The pane may have been removed or subscribed again meanwhile. If a probe with serial 1
    // answers after the record has moved to serial 2, its repository belongs to the old directory
    // and is dropped.
    if (record == self->subscribers_.end() || record->serial != serial)
        co_return;
    record->owner = identity->owner;
    record->repo = identity->name;
}

// --- the cycle timer --------------------------------------------------------------------------

void PRTrackingCoordinator::setEffectiveInterval(double seconds)
{
    if (effectiveInterval_ == seconds)
        return;
    effectiveInterval_ = seconds;
    emit stateChanged();
}

// Replaces any running timer and starts a full wait from now, with the base interval of the
// current mode. The back-off can only lengthen that wait: with a back-off of 240 s, a base of 60
// gives 240 and a base of 300 gives 300.
void PRTrackingCoordinator::scheduleCycleTimer()
{
    cycleTimer_.reset();
    const PRPollingSettings settings = pollingSettings();
    const double base = double(isBackgrounded_ ? settings.backgroundIntervalSeconds : settings.intervalSeconds);
    setEffectiveInterval(std::max(base, backoffInterval_));

    const QPointer<PRTrackingCoordinator> self(this);
    auto action = [self] {
        if (!self)
            return;
        // On a later turn: the timer that calls this is replaced by it.
        postTo(self, [self] {
            if (self)
                self->timerFired();
        });
    };
    const std::chrono::milliseconds delay = secondsToDelay(effectiveInterval_);
    cycleTimer_ = options_.makeTimer ? options_.makeTimer(delay, std::move(action))
                                     : CycleTimer::start(delay, std::move(action));
}

void PRTrackingCoordinator::timerFired()
{
    // Reached without subscribers when the last pane left after the timer had fired but before
    // this turn, or when pause() or resume() set a timer with no panes. Not setting it again ends
    // the loop, and clearing it lets the next subscription start a new one.
    if (subscribers_.isEmpty()) {
        cycleTimer_.reset();
        return;
    }
    runCycle();
    scheduleCycleTimer();
}

void PRTrackingCoordinator::cancelActiveBatch()
{
    // The member is emptied before cancelling, so code that runs during the cancellation already
    // sees no active batch, and a second call does nothing.
    if (std::optional<CancelToken> batch = std::exchange(activeBatchTask_, std::nullopt))
        batch->cancel();
}

// --- the cycle --------------------------------------------------------------------------------

void PRTrackingCoordinator::runCycle()
{
    // The callers set the timer again even after this early return, so switching tracking on takes
    // effect at the next tick without a new subscription.
    if (!isTrackingEnabled())
        return;
    tracing().end(std::exchange(currentCycleHandle_, nullptr), {{kResultKey, QStringLiteral("superseded")}});
    cancelActiveBatch();
    // Advanced even if no pane turns out to be ready, which makes an older cycle still reading
    // branches stop before it sends its query.
    const std::uint64_t token = ++cycleToken_;

    QList<QUuid> paneIDs;
    // Leaves out panes whose probe is pending, failed or found another host, as their owner and
    // repository are unset.
    for (auto it = subscribers_.cbegin(); it != subscribers_.cend(); ++it) {
        if (it->owner && it->repo)
            paneIDs << it.key();
    }
    if (paneIDs.isEmpty())
        return;

    currentCycleHandle_ = tracing().startSpan(QStringLiteral("pr.poll.cycle"),
                                              {{QStringLiteral("pane_count"), QString::number(paneIDs.size())}});
    startDetached(cycleTask(QPointer<PRTrackingCoordinator>(this), token, currentCycleHandle_, paneIDs, &tracing()));
}

// Tracing is passed in separately because the span must still be ended when the coordinator is
// already gone.
QCoro::Task<void> PRTrackingCoordinator::cycleTask(QPointer<PRTrackingCoordinator> self, std::uint64_t token,
                                                   std::shared_ptr<SpanHandle> cycleHandle, QList<QUuid> paneIDs,
                                                   TracingService* tracing)
{
    const SpanAttributes cancelled{{kResultKey, QStringLiteral("cancelled")}};
    // Its own turn, as a task started from here would have.
    co_await sleepFor(std::chrono::milliseconds(0));
    if (!self || self->cycleToken_ != token) {
        tracing->end(cycleHandle, cancelled);
        co_return;
    }

    // Every read starts before the first is awaited, so all git processes run at once.
    std::vector<std::pair<QUuid, QCoro::Task<std::optional<QString>>>> reads;
    for (const QUuid& paneID : paneIDs) {
        // A pane may have unsubscribed since its ID was collected, so its record is looked up
        // again and skipped if missing.
        const auto record = self->subscribers_.constFind(paneID);
        if (record != self->subscribers_.cend())
            reads.emplace_back(paneID, self->fetchBranch(record->workingDirectory));
    }
    for (auto& [paneID, read] : reads) {
        const std::optional<QString> branch = co_await std::move(read);
        // Goes on instead of leaving the loop, so the remaining reads are still awaited to their
        // end even without a coordinator to store them.
        if (!self)
            continue;
        // Looked up anew because the await may have let the map change. A read without a branch
        // overwrites the old name too, so a stale branch is not asked about.
        const auto record = self->subscribers_.find(paneID);
        if (record != self->subscribers_.end())
            record->branchName = branch;
    }

    // Reading the branches takes time, so the token is compared once more: a newer cycle may have
    // started during the waits.
    if (!self || self->cycleToken_ != token) {
        tracing->end(cycleHandle, cancelled);
        co_return;
    }
    self->dispatchBatchQuery(token, cycleHandle);
}

// --- pause, resume, back-off ------------------------------------------------------------------

void PRTrackingCoordinator::pause()
{
    if (!isBackgrounded_) {
        isBackgrounded_ = true;
        emit stateChanged();
    }
    const std::optional<PRPollingSettings> stored = SettingsPersistence::readPRPollingSettings();
    // Without stored settings, background refresh counts as enabled: polling continues at the
    // background interval, and a batch already running is left alone.
    if (!stored || stored->backgroundRefreshEnabled) {
        scheduleCycleTimer();
        return;
    }
    isPaused_ = true;
    emit stateChanged();
    cycleTimer_.reset();
    cancelActiveBatch();
}

void PRTrackingCoordinator::resume()
{
    if (isBackgrounded_) {
        isBackgrounded_ = false;
        emit stateChanged();
    }
    // Only a real pause needs an immediate cycle, since polling had stopped. Otherwise it never
    // stopped, and setting the timer again merely changes to the foreground interval.
    if (isPaused_) {
        isPaused_ = false;
        emit stateChanged();
        if (!subscribers_.isEmpty()) {
            runCycle();
            scheduleCycleTimer();
        }
        return;
    }
    scheduleCycleTimer();
}

// Doubles the interval at 499 points or fewer and shortens it above 2000; from 500 to 2000 it
// stays as it is, which prevents swinging back and forth around one limit. Starting at 30 s, low
// replies give 60, 120, 240, 480 and then 600, the cap; recovery goes 600, 400, about 267 and on
// down to the foreground interval. A running timer keeps its delay, so the result applies when the
// next one is set.
void PRTrackingCoordinator::adjustInterval(qint64 remainingPoints)
{
    const double floor = double(pollingSettings().intervalSeconds);
    double interval = effectiveInterval_;
    if (remainingPoints <= 499)
        interval = std::min(interval * 2, kMaximumInterval);
    else if (remainingPoints > 2000 && interval > floor)
        interval = std::max(interval / 1.5, floor);
    backoffInterval_ = interval;
    setEffectiveInterval(interval);
}

} // namespace zenquil
