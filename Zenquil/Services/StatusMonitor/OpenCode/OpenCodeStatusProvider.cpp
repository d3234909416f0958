/*
 * Feeds a pane's status line from a baseline provider and an OpenCode server, and reports
 * activity, finished turns and permission requests through callbacks. start() launches the
 * baseline and a binding coroutine, which waits for the server, picks the session of the pane's
 * folder and claims it. From then on an event stream and a poll timer both lead to reads of that
 * session, folded so that one runs at a time. The coroutines test a QPointer and a cancel token
 * after suspending, because the provider may be deleted or stopped meanwhile. stop() is final.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"

#include "Models/OpenCodeSessionID.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"
#include "Support/Async.h"
#include "Support/BoolText.h"
#include "Support/Uuid.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace zenquil {

namespace {

// canonicalFilePath() is empty for a path that does not exist, hence the fallback to the absolute
// path. Both sides of the folder comparison in selectSession() go through here, so a folder
// reached through a symlink equals its target.
QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

// The pointer must hold an exception, since rethrowing a null one is undefined; callers test that
// first or call from a catch handler.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QString OpenCodeStatusProvider::lifecycleRawValue(Lifecycle lifecycle)
{
    switch (lifecycle) {
    case Lifecycle::Unknown:
        return QStringLiteral("unknown");
    case Lifecycle::Working:
        return QStringLiteral("working");
    case Lifecycle::Idle:
        return QStringLiteral("idle");
    }
    return {};
}

// A null claims argument selects the registry shared by the panes. The initializers of
// appDirectory_ and processStartTime_ read the member context_, not the parameter that was moved
// from, so context_ has to be declared before them in the class.
OpenCodeStatusProvider::OpenCodeStatusProvider(StatusProviderContext context,
                                               std::shared_ptr<OpenCodeServerClient> client,
                                               std::unique_ptr<StatusLineDataProvider> baseline, Options options,
                                               OpenCodeSessionClaims* claims)
    : context_(std::move(context))
    , client_(std::move(client))
    , baseline_(std::move(baseline))
    , options_(options)
    , claims_(claims ? claims : &OpenCodeSessionClaims::shared())
    , appDirectory_(resolvedPath(context_.workingDirectory))
    , processStartTime_(context_.processStartTime)
{
    // The deadlines of bindSession() are computed from this clock. A steady clock keeps them right
    // when the wall clock is set.
    if (!options_.clock)
        options_.clock = [] { return std::chrono::steady_clock::now(); };
    if (!options_.portHolder) {
        // The pane's process is looked up here, on the GUI thread; /proc is read elsewhere.
        options_.portHolder = [process = context_.paneProcessID](int port) {
            return TcpPortHolder::inspectInBackground(port, process ? pid_t(process()) : 0);
        };
    }
    if (!baseline_)
        baseline_ = std::make_unique<ToolAgnosticDataProvider>(context_.workingDirectory, QStringLiteral("opencode"),
                                                               context_.processStartTime);
}

// Cancels the token for coroutines still suspended and gives the session back. Harmless after an
// earlier stop(), which returns at once the second time.
OpenCodeStatusProvider::~OpenCodeStatusProvider()
{
    stop();
}

// For example " opencode 1.2.3" is trimmed, loses the word and becomes "1.2.3". A text of nothing
// but "opencode" ends up empty and gives no version, which bindSession() traces as version drift.
std::optional<QString> OpenCodeStatusProvider::normalizeVersion(const std::optional<QString>& raw)
{
    if (!raw)
        return std::nullopt;
    QString text = raw->trimmed();
    text.remove(QStringLiteral("opencode "));
    text.remove(QStringLiteral("opencode"));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString OpenCodeStatusProvider::prefix(const std::optional<QString>& id) const
{
    return id ? id->left(12) : QStringLiteral("unknown");
}

void OpenCodeStatusProvider::trace(const QString& name, const SpanAttributes& attributes) const
{
    SpanAttributes all = {{QStringLiteral("provider"), QStringLiteral("opencode")},
                          {QStringLiteral("pane.name"), context_.paneName},
                          {QStringLiteral("pane.id"), Uuid::format(context_.paneID)},
                          {QStringLiteral("tab.id"), Uuid::format(context_.tabID)},
                          {QStringLiteral("tab.name"), context_.tabName}};
    // The caller's attributes go in last, so one that shares a key with the pane's own attributes
    // replaces it.
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        all.insert(it.key(), it.value());
    TracingService::shared().record(name, all);
}

QMap<QString, QString> OpenCodeStatusProvider::violationContext() const
{
    return {{QStringLiteral("pane.id"), Uuid::format(context_.paneID)},
            {QStringLiteral("pane.name"), context_.paneName},
            {QStringLiteral("tab.id"), Uuid::format(context_.tabID)},
            {QStringLiteral("tab.name"), context_.tabName}};
}

void OpenCodeStatusProvider::start()
{
    // After stop() the token is cancelled and cannot carry a new binding, so a stopped provider
    // needs a successor instead of a restart.
    if (stopped_)
        return;
    const QPointer<OpenCodeStatusProvider> weak(this);
    // Set before the baseline starts, so a snapshot delivered from within its start() is not lost.
    baseline_->onUpdate = [weak](const StatusLineData& snapshot) {
        if (!weak)
            return;
        weak->latestBaselineData_ = snapshot;
        weak->emitMerged();
    };
    baseline_->start();
    // A QCoro task runs at once up to its first suspension, so a missing port is already reported
    // inside start().
    startDetached(bindSession(weak, stopToken_));
}

void OpenCodeStatusProvider::stop()
{
    if (stopped_)
        return;
    // Raised first, so a nested call made during the steps below returns at the top, and refreshes
    // or a poll timer asked for from now on are refused.
    stopped_ = true;
    stopToken_.cancel();
    // A stopped pane no longer holds its session from the other panes of its folder.
    if (boundSessionID_)
        claims_->release(*boundSessionID_, context_.paneID);
    if (pollTimer_) {
        pollTimer_->stop();
        delete std::exchange(pollTimer_, nullptr);
    }
    baseline_->stop();
}

// --- binding --------------------------------------------------------------------------------

QCoro::Task<void> OpenCodeStatusProvider::bindSession(QPointer<OpenCodeStatusProvider> self, CancelToken token)
{
    // Takes the pointer and the token by value, because the coroutine frame outlives the call that
    // started it. Each round of the loop asks for the server's health, then for its sessions, and
    // ends in a binding, a lost port, giving up, or a pause before the next round.
    if (!self || token.isCancelled())
        co_return;
    // Without a port there is no server to look for. The pane then shows baseline data only.
    if (!self->context_.opencodePort) {
        InvariantReporter::shared().violated(InvariantCatalog::get(InvariantCatalog::Rule::OpenCodePortMissing),
                                             self->violationContext());
        co_return;
    }
    // A pane of a tab not shown yet starts its process only when the tab is shown: the window,
    // the port and the session's creation time all count from then.
    if (!self->processStarted()) {
        while (!self->processStarted()) {
            // The provider can be deleted during the sleep, so self is tested before the loop
            // condition uses it again.
            if (!co_await sleepFor(self->options_.startupRetryInterval, token) || !self)
                co_return;
        }
        // Replaces the time taken from the context; selectSession() measures the sessions'
        // creation times against it.
        self->processStartTime_ = Date::now();
    }
    const auto deadline = self->now() + self->options_.startupTimeout;
    // Set once the window has passed while the pane's own OpenCode was still coming up.
    std::optional<std::chrono::steady_clock::time_point> graceDeadline;
    int attempt = 1;
    // Once a round within the window has failed or found no session, later rounds leave out the
    // waiting and bound traces.
    bool noted = false;
    while (!token.isCancelled()) {
        // Fixed at the start of the round, so slow requests do not make it late. With a window of
        // 10 s, a round begun at 9.9 s that fails at 12 s still counts as in time, and the next
        // one is the late one.
        const bool late = self->now() > deadline;
        const QString retry = QString::number(attempt);
        // This copy keeps the client alive through the requests even when the provider is deleted
        // while one is pending.
        const std::shared_ptr<OpenCodeServerClient> client = self->client_;
        std::optional<QString> raceError; // set when this attempt lost the port race
        bool giveUp = false;

        std::optional<OpenCodeHealth> health;
        // co_await is not allowed inside a catch handler. The failure is therefore carried out of
        // it, and the port lookup it may need happens further down.
        std::exception_ptr healthFailure;
        try {
            health = co_await client->health(token);
        } catch (...) {
            healthFailure = std::current_exception();
        }
        // The pointer comes first, as everything below dereferences it. A cancelled request ends
        // the binding without a trace, since it says nothing about the server.
        if (!self || token.isCancelled() || (healthFailure && isCancellation(healthFailure)))
            co_return;
        if (healthFailure) {
            const QString error = openCodeErrorDescription(healthFailure);
            if (!noted)
                self->trace(QStringLiteral("statusline.opencode.server.waiting"),
                            {{QStringLiteral("retry_attempt"), retry}, {QStringLiteral("error"), error}});
            // Inside the window a refused request is ordinary, as the server may still be
            // starting. Only a failure in a late round raises the question of who holds the port.
            if (late)
                raceError = error;
            else
                noted = true;
        } else if (!health->healthy) {
            // A server that answers but is not healthy does not count as a lost port: when late,
            // the pane goes on to lookLater() and onPortRaceLost is not called.
            giveUp = late;
        } else {
            // Kept for mergeHarnessData(), which falls back on it when a session names no version.
            self->detectedVersion_ = normalizeVersion(health->version);
            if (!self->detectedVersion_)
                self->trace(QStringLiteral("statusline.opencode.version.drift"),
                            {{QStringLiteral("reason"), QStringLiteral("health_version_missing")},
                             {QStringLiteral("raw_version"), health->version.value_or(QStringLiteral("nil"))}});
            if (!noted)
                self->trace(QStringLiteral("statusline.opencode.server.bound"),
                            {{QStringLiteral("version"), self->detectedVersion_.value_or(QStringLiteral("unknown"))},
                             {QStringLiteral("retry_attempt"), retry},
                             {QStringLiteral("late_bound"), BoolText::of(late)}});
            std::optional<OpenCodeSession> chosen;
            std::exception_ptr listFailure;
            try {
                // False even in a late round: until lookLater() takes over, a session without the
                // expected id must have been created inside the time window around the start.
                chosen = co_await self->selectSession(token, false);
            } catch (...) {
                listFailure = std::current_exception();
            }
            if (!self || token.isCancelled() || (listFailure && isCancellation(listFailure)))
                co_return;
            // A health answer followed by a failed listing is treated like a server that did not
            // answer, including the port check once the round is late.
            if (listFailure) {
                if (late)
                    raceError = openCodeErrorDescription(listFailure);
                else
                    noted = true;
            } else if (chosen) {
                co_await bindTo(self, *chosen, attempt, late, token);
                co_return;
            } else if (late) {
                giveUp = true;
            } else {
                self->trace(QStringLiteral("statusline.opencode.session.waiting"),
                            {{QStringLiteral("retry_attempt"), retry},
                             {QStringLiteral("reason"), QStringLiteral("no_session_for_directory")}});
                noted = true;
            }
        }

        // A port nobody else holds has not been lost: the pane's own server is slow to open it
        // (Bun on a busy machine), and restarting would end it.
        if (raceError) {
            // The port is known to be set, because the check at the top of this coroutine has
            // returned otherwise.
            const int port = *self->context_.opencodePort;
            const TcpPortHolder::Finding holder = co_await self->options_.portHolder(port);
            if (!self || token.isCancelled())
                co_return;
            // A foreign listener means the port is lost, even during the grace. With no foreign
            // listener, a living process of the pane opens the grace. Once that is open, the
            // process dying still counts as an own start, so it ends as not_started below; the
            // same death before any grace is reported as a lost race.
            const bool ownStart = holder.listener != TcpPortHolder::Listener::Other
                                  && (holder.ownAlive || graceDeadline.has_value());
            // "none" fits any listener but Own here, because these attributes are used only after
            // ownStart has ruled out Other.
            const SpanAttributes attributes = {
                {QStringLiteral("retry_attempt"), retry},
                {QStringLiteral("port"), QString::number(port)},
                {QStringLiteral("error"), *raceError},
                {QStringLiteral("listener"),
                 holder.listener == TcpPortHolder::Listener::Own ? QStringLiteral("own") : QStringLiteral("none")}};
            // Set once, at the first late failure. Later failures run against the same deadline,
            // so a server that never opens its port cannot extend the grace.
            if (ownStart && !graceDeadline) {
                graceDeadline = self->now() + self->options_.startupGrace;
                self->trace(QStringLiteral("statusline.opencode.server.slow_start"), attributes);
            }
            if (ownStart) {
                // A dead process ends the grace early, since nothing is left that could open the
                // port.
                if (!holder.ownAlive || self->now() >= *graceDeadline) {
                    SpanAttributes ended = attributes;
                    ended.insert(QStringLiteral("process_alive"), BoolText::of(holder.ownAlive));
                    self->trace(QStringLiteral("statusline.opencode.server.not_started"), ended);
                    giveUp = true;
                }
                // Clearing the error keeps onPortRaceLost from firing. If giveUp is still false,
                // the loop goes round again within the grace.
                raceError.reset();
            }
        }
        if (raceError) {
            self->trace(QStringLiteral("opencode.port_allocation.failed"),
                        {{QStringLiteral("reason"), QStringLiteral("race_lost")},
                         {QStringLiteral("port"), QString::number(*self->context_.opencodePort)},
                         {QStringLiteral("error"), *raceError},
                         {QStringLiteral("late_bound"), QStringLiteral("true")},
                         {QStringLiteral("retry_attempt"), retry}});
            // Called after the trace, which still needs the provider: the callback may replace and
            // delete it, which is why self is tested again below.
            if (self->onPortRaceLost)
                self->onPortRaceLost();
        }
        if (raceError || giveUp) {
            if (!self)
                co_return;
            self->trace(QStringLiteral("statusline.opencode.session.unbindable"),
                        {{QStringLiteral("retry_attempt"), retry},
                         {QStringLiteral("reason"), QStringLiteral("startup_timeout")},
                         {QStringLiteral("app_directory"), self->appDirectory_}});
            QMap<QString, QString> violation = self->violationContext();
            violation.insert(QStringLiteral("reason"), QStringLiteral("startup_timeout"));
            violation.insert(QStringLiteral("app_directory"), self->appDirectory_);
            InvariantReporter::shared().violated(
                InvariantCatalog::get(InvariantCatalog::Rule::OpenCodeSessionRebindable), violation);
            // A pane that lost its port race gets a new provider; any other keeps looking,
            // since OpenCode makes a session only with the first prompt.
            if (!raceError)
                co_await lookLater(self, attempt, token);
            co_return;
        }

        // Sleeping no longer than what is left puts the next round at the deadline itself. With a
        // retry interval of 500 ms and 120 ms left it sleeps 120 ms; with the deadline already
        // past it does not sleep at all and goes straight into the late round.
        const auto until = graceDeadline.value_or(deadline);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - self->now());
        if (left.count() > 0)
            co_await sleepFor(std::min(left, self->options_.startupRetryInterval), token);
        if (!self || token.isCancelled())
            co_return;
        ++attempt;
    }
}

QCoro::Task<void> OpenCodeStatusProvider::lookLater(QPointer<OpenCodeStatusProvider> self, int attempt,
                                                    CancelToken token)
{
    // Polls with no time limit until a session is bound, the token is cancelled or the provider is
    // gone. Attempts are counted on from the startup rounds, so the bound trace shows the total.
    while (self && !token.isCancelled()) {
        ++attempt;
        if (!co_await sleepFor(self->options_.latePollInterval, token) || !self)
            co_return;
        const std::shared_ptr<OpenCodeServerClient> client = self->client_;
        try {
            const OpenCodeHealth health = co_await client->health(token);
            if (!self || token.isCancelled())
                co_return;
            // Leads back to the sleep at the top, so an unhealthy server is not asked in a tight
            // loop.
            if (!health.healthy)
                continue;
            // True lifts the upper limit on the creation time and silences the traces that would
            // otherwise repeat with every poll.
            const std::optional<OpenCodeSession> chosen = co_await self->selectSession(token, true);
            if (!self || token.isCancelled())
                co_return;
            if (chosen) {
                co_await bindTo(self, *chosen, attempt, true, token);
                co_return;
            }
        } catch (...) {
            // Other failures simply wait for the next round. The loop condition tests self, which
            // may have gone during the request.
            if (isCancellation(std::current_exception()))
                co_return;
        }
    }
}

// Picks the pane's session from the server's list: the expected id if it is there, else the one
// created closest to the process start. An empty result means nothing suitable yet, while a failed
// listing reaches the caller as an exception.
QCoro::Task<std::optional<OpenCodeSession>> OpenCodeStatusProvider::selectSession(CancelToken token, bool late)
{
    const QPointer<OpenCodeStatusProvider> self(this);
    const std::shared_ptr<OpenCodeServerClient> client = client_;
    // No member may be touched after this suspension before self is tested. Nothing below suspends
    // again, so the rest can use members directly.
    const QList<OpenCodeSession> sessions = co_await client->listSessions(token);
    // There is no result to give for a deleted provider; the callers leave quietly on Cancelled.
    if (!self)
        throw Cancelled();
    QList<OpenCodeSession> matching;
    for (const OpenCodeSession& session : sessions) {
        // A session with a parent was opened under another session and cannot stand for the pane.
        // One without a directory cannot be matched to the pane's folder.
        if (session.parentID || !session.directory || !OpenCodeSessionID::isValid(session.id))
            continue;
        if (resolvedPath(*session.directory) != appDirectory_)
            continue;
        // Another live pane's session is never this pane's.
        if (claims_->isClaimedByOther(session.id, context_.paneID))
            continue;
        matching << session;
    }
    // The server's times are in milliseconds, so the start is brought to the same unit:
    // 1700000000.25 s becomes 1700000000250.
    const qint64 start = qint64(processStartTime_.unixSeconds() * 1000.0);
    if (context_.opencodeSessionID) {
        // The expected session wins whatever its age, with no window applied. If it is not listed,
        // the choice by time below still runs, and bindTo() reports the mismatch.
        for (const OpenCodeSession& session : matching)
            if (session.id == *context_.opencodeSessionID)
                co_return session;
        if (!late)
            trace(QStringLiteral("statusline.opencode.session.expected_missing"),
                  {{QStringLiteral("expected_session_id_prefix"), context_.opencodeSessionID->left(12)},
                   {QStringLiteral("matching_session_count"), QString::number(matching.size())}});
    }
    // Later on, a session that the first prompt made after the start is the pane's as well;
    // then only those count, and the one made first wins.
    const qint64 earliest = start - options_.timeWindowMs;
    std::optional<OpenCodeSession> best;
    qint64 bestDistance = 0;
    qint64 bestCreated = 0;
    for (const OpenCodeSession& session : matching) {
        // A missing creation time counts as 1970, which lies outside the window of any present-day
        // start, so such a session can be bound only by its expected id.
        const qint64 created = session.time ? session.time->created.value_or(0) : 0;
        if (late && created < earliest)
            continue;
        qint64 distance = 0;
        // A difference that does not fit comes only from nonsense data: outside the window.
        if (__builtin_sub_overflow(created, start, &distance) || distance == std::numeric_limits<qint64>::min())
            continue;
        // The smallest qint64 was skipped above because its negation does not fit the type.
        distance = distance < 0 ? -distance : distance;
        // On equal distance the younger session wins: with a start of 1000, one created at 1100
        // beats one at 900.
        if (!best || distance < bestDistance || (distance == bestDistance && created > bestCreated)) {
            best = session;
            bestDistance = distance;
            bestCreated = created;
        }
    }
    // With a window of 5000 ms, a session created 60000 ms after the start is refused during
    // startup but accepted by a late search, whose lower limit was applied in the loop.
    if (best && (late || bestDistance <= options_.timeWindowMs))
        co_return best;
    if (!late)
        trace(QStringLiteral("statusline.opencode.session.waiting_for_create"),
              {{QStringLiteral("reason"),
                context_.opencodeSessionID ? QStringLiteral("expected_missing") : QStringLiteral("no_in_window")},
               {QStringLiteral("matching_count"), QString::number(matching.size())},
               {QStringLiteral("time_window_ms"), QString::number(options_.timeWindowMs)}});
    co_return std::nullopt;
}

QCoro::Task<void> OpenCodeStatusProvider::bindTo(QPointer<OpenCodeStatusProvider> self, OpenCodeSession session,
                                                 int attempt, bool late, CancelToken token)
{
    // The order matters here: claim the session, record it, tell the owner, rename it, and only
    // then start the event loop and the polling.
    if (!self || token.isCancelled())
        co_return;
    // selectSession() only filtered by claims; this call takes the session. Without it a second
    // pane of the folder could bind the same one.
    if (!self->claims_->claim(session.id, self->context_.paneID))
        co_return;
    // Recorded before the callback runs, so that a stop() made from within it finds the id and
    // releases the claim.
    self->boundSessionID_ = session.id;
    if (self->onSessionBound)
        self->onSessionBound(session.id);
    // onSessionBound runs code of the owner, which may have deleted this provider.
    if (!self)
        co_return;
    self->trace(QStringLiteral("statusline.opencode.session.bound"),
                {{QStringLiteral("session_id_prefix"), session.id.left(12)},
                 {QStringLiteral("retry_attempt"), QString::number(attempt)},
                 {QStringLiteral("late_bound"), BoolText::of(late)}});
    // Possible when the expected session was not listed and another was chosen by its creation
    // time. The mismatch is reported and the binding stands.
    if (self->context_.opencodeSessionID && *self->context_.opencodeSessionID != session.id) {
        QMap<QString, QString> violation = self->violationContext();
        violation.insert(QStringLiteral("expected_session_id_prefix"), self->context_.opencodeSessionID->left(12));
        violation.insert(QStringLiteral("bound_session_id_prefix"), session.id.left(12));
        InvariantReporter::shared().violated(InvariantCatalog::get(InvariantCatalog::Rule::OpenCodeSessionRebindable),
                                             violation);
    }

    const QString title = self->context_.tabName + u'/' + self->context_.paneName;
    // A missing title also differs from the wanted one, so an untitled session is named too.
    if (session.title != title) {
        const std::shared_ptr<OpenCodeServerClient> client = self->client_;
        std::exception_ptr failure;
        try {
            co_await client->rename(session.id, title, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || token.isCancelled())
            co_return;
        // The title is not needed for what follows, so a failed rename is traced and the binding
        // goes on.
        if (failure)
            self->trace(QStringLiteral("statusline.opencode.session.rename_failed"),
                        {{QStringLiteral("session_id_prefix"), session.id.left(12)},
                         {QStringLiteral("error"), openCodeErrorDescription(failure)}});
        else
            self->trace(QStringLiteral("statusline.opencode.session.named"),
                        {{QStringLiteral("session_id_prefix"), session.id.left(12)}, {QStringLiteral("title"), title}});
    }

    // When no rename was needed, nothing has looked for a stop since onSessionBound ran, and that
    // callback may have stopped the provider.
    if (self->stopped_)
        co_return;
    // Detached, because the event loop runs until cancellation. The first read is awaited instead,
    // so the poll timer starts only once it is done.
    startDetached(consumeEvents(self, token));
    co_await refreshSession(self, token);
    if (!self || self->stopped_)
        co_return;
    self->startPollTimer();
}

// --- steady state ---------------------------------------------------------------------------

QCoro::Task<void> OpenCodeStatusProvider::consumeEvents(QPointer<OpenCodeStatusProvider> self, CancelToken token)
{
    // Reads the stream until it ends or fails, then opens a new one after a pause, until the token
    // is cancelled or the provider goes.
    if (!self || !self->boundSessionID_)
        co_return;
    const QString prefix = self->boundSessionID_->left(12);
    int attempt = 1;
    // The last stream was cut with events it had read and dropped: they may have changed the
    // session, and the poll may be far off, so it is read once the next stream is up.
    bool dropped = false;
    while (self && !token.isCancelled()) {
        const SpanAttributes attributes = {{QStringLiteral("session_id_prefix"), prefix},
                                           {QStringLiteral("attempt"), QString::number(attempt)}};
        self->trace(QStringLiteral("statusline.opencode.sse.connecting"), attributes);
        std::unique_ptr<OpenCodeEventStream> stream = self->client_->events();
        self->trace(QStringLiteral("statusline.opencode.sse.connected"), attributes);
        std::exception_ptr failure;
        try {
            // Read after the server took the subscription: what changes later comes as events,
            // and those of the session wait for the read. Folded with any read under way, and
            // within the pane's share of time as every request.
            if (dropped && co_await stream->opened(token)) {
                if (!self || token.isCancelled())
                    co_return;
                // Cleared only once the stream has opened. If it does not open, the read stays due
                // for the next stream.
                dropped = false;
                self->requestRefresh();
            }
            for (;;) {
                // No event means the stream ended without an error. That leads to a reconnect as
                // well, only without the disconnected trace.
                const std::optional<OpenCodeEvent> event = co_await stream->next(token);
                if (!event)
                    break;
                if (!self || token.isCancelled())
                    co_return;
                if (event->kind == OpenCodeEvent::Kind::SessionUpdated && event->sessionID == *self->boundSessionID_) {
                    // Updates that come while a read is under way fold into one read after it.
                    self->requestRefresh();
                } else {
                    // An event of the session waits for the reads of the updates before it, so
                    // an older answer never overrides it.
                    if (self->refreshing_ && event->sessionID == *self->boundSessionID_ &&
                        event->kind != OpenCodeEvent::Kind::Other && event->kind != OpenCodeEvent::Kind::Heartbeat)
                        co_await emissionOrDeletion(self.data(), &OpenCodeStatusProvider::refreshesEnded);
                    // The wait for the reads is a suspension like the others, and it also ends
                    // when the provider is deleted.
                    if (!self || token.isCancelled())
                        co_return;
                    self->handleEvent(*event);
                }
                // handleEvent() calls out to the owner, which may stop or delete the provider.
                if (!self || token.isCancelled())
                    co_return;
                // Any event, a heartbeat included, shows that the connection works, so the next
                // reconnect begins with the shortest pause again.
                attempt = 1;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || token.isCancelled())
            co_return;
        if (URLSessionOpenCodeClient::droppedEvents(failure))
            dropped = true;
        if (failure)
            self->trace(QStringLiteral("statusline.opencode.sse.disconnected"),
                        {{QStringLiteral("session_id_prefix"), prefix},
                         {QStringLiteral("attempt"), QString::number(attempt)},
                         {QStringLiteral("error"), openCodeErrorDescription(failure)}});
        // The old stream is destroyed before the pause, not kept through it.
        stream.reset();
        // The pause grows by one step per attempt up to the cap: with a step of 1 s and a cap of 5
        // s it runs 1, 2, 3, 4, 5, 5 s.
        const auto pause = std::min(self->options_.reconnectStep * attempt, self->options_.reconnectCap);
        if (!co_await sleepFor(pause, token) || !self)
            co_return;
        ++attempt;
    }
}

void OpenCodeStatusProvider::handleEvent(const OpenCodeEvent& event)
{
    using Kind = OpenCodeEvent::Kind;
    // The stream is opened for the server, not for one session, so events of other sessions arrive
    // here and are dropped.
    if (!boundSessionID_ || event.kind == Kind::Other || event.kind == Kind::Heartbeat ||
        event.sessionID != *boundSessionID_)
        return;
    const QString sessionPrefix = boundSessionID_->left(12);
    switch (event.kind) {
    case Kind::SessionIdle:
        trace(QStringLiteral("statusline.opencode.sse.session_idle"),
              {{QStringLiteral("session_id_prefix"), sessionPrefix},
               {QStringLiteral("lifecycle"), lifecycleRawValue(lifecycle_)}});
        transitionLifecycle(Lifecycle::Idle);
        break;
    case Kind::SessionBusy:
        trace(QStringLiteral("statusline.opencode.sse.session_busy"),
              {{QStringLiteral("session_id_prefix"), sessionPrefix},
               {QStringLiteral("lifecycle"), lifecycleRawValue(lifecycle_)}});
        transitionLifecycle(Lifecycle::Working);
        break;
    case Kind::SessionUpdated:
        // Read by the event loop itself.
        break;
    case Kind::SessionError:
        // OpenCode goes idle right after it: that stop names the turn as failed.
        trace(QStringLiteral("statusline.opencode.sse.session_error"),
              {{QStringLiteral("session_id_prefix"), sessionPrefix},
               {QStringLiteral("lifecycle"), lifecycleRawValue(lifecycle_)}});
        // Held until the next call of transitionLifecycle(), which reads and clears it.
        turnFailed_ = true;
        break;
    case Kind::PermissionAsked: {
        // For the permission "edit" with two patterns the message reads "Permission needed for
        // edit (2 requested paths)".
        QString message = QStringLiteral("Permission needed for ") + event.permission;
        if (!event.patterns.isEmpty())
            message += QStringLiteral(" (%1 requested paths)").arg(event.patterns.size());
        trace(QStringLiteral("statusline.opencode.permission.fired"),
              {{QStringLiteral("session_id_prefix"), sessionPrefix},
               {QStringLiteral("permission"), event.permission},
               {QStringLiteral("patterns"), QString::number(event.patterns.size())}});
        // The callbacks come last in their cases, as the owner may delete the provider in them and
        // no member is used afterwards.
        if (onAttention)
            onAttention(PaneAttentionEvent(PaneAttentionEvent::Source::OpenCodePermissionRequest, message));
        break;
    }
    case Kind::PermissionReplied:
        trace(QStringLiteral("statusline.opencode.permission.replied"),
              {{QStringLiteral("session_id_prefix"), sessionPrefix}, {QStringLiteral("permission"), event.permission}});
        if (onPermissionReplied)
            onPermissionReplied();
        break;
    // Already turned away at the top; named here so that the switch covers them.
    case Kind::Other:
    case Kind::Heartbeat:
        break;
    }
}

QCoro::Task<void> OpenCodeStatusProvider::refreshSession(QPointer<OpenCodeStatusProvider> self, CancelToken token)
{
    // Runs one read at a time. A call that finds a read under way asks for another round and waits
    // for the whole series, so its caller resumes after a read that began later than the call,
    // unless the provider was stopped or deleted.
    if (!self || !self->boundSessionID_ || token.isCancelled())
        co_return;
    if (self->refreshing_) {
        self->refreshAgain_ = true;
        co_await emissionOrDeletion(self.data(), &OpenCodeStatusProvider::refreshesEnded);
        co_return;
    }
    self->refreshing_ = true;
    do {
        // Lowered before the read, so that a request arriving during it is kept; lowering it
        // afterwards would lose that request. Three requests during one read lead to one more
        // read, not three.
        self->refreshAgain_ = false;
        co_await readSession(self, token);
    } while (self && self->refreshAgain_ && !token.isCancelled());
    if (!self)
        co_return;
    // Both flags are down before the signal, because a waiter resumed by it may ask for a refresh
    // at once and must be able to start one. This is also reached after a cancellation, so waiters
    // do not hang.
    self->refreshing_ = false;
    self->refreshAgain_ = false;
    emit self->refreshesEnded();
}

// The variant for callers that do not wait: it marks a running read for repetition or starts one,
// and returns.
void OpenCodeStatusProvider::requestRefresh()
{
    if (stopped_)
        return;
    if (refreshing_)
        refreshAgain_ = true;
    else
        startDetached(refreshSession(QPointer<OpenCodeStatusProvider>(this), stopToken_));
}

QCoro::Task<void> OpenCodeStatusProvider::readSession(QPointer<OpenCodeStatusProvider> self, CancelToken token)
{
    if (!self || !self->boundSessionID_)
        co_return;
    // Copied, as the request and the traces after it need the id across the suspension.
    const QString id = *self->boundSessionID_;
    const std::shared_ptr<OpenCodeServerClient> client = self->client_;
    std::optional<OpenCodeSession> session;
    std::exception_ptr failure;
    try {
        session = co_await client->session(id, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || token.isCancelled())
        co_return;
    // A failed read leaves the shown data and the lifecycle as they were; the next poll or update
    // event tries again.
    if (failure) {
        self->trace(QStringLiteral("statusline.opencode.poll.failed"),
                    {{QStringLiteral("session_id_prefix"), id.left(12)},
                     {QStringLiteral("error"), openCodeErrorDescription(failure)}});
        co_return;
    }
    // The data goes out before the lifecycle, so whoever is told of a finished turn has already
    // received the cost and tokens of this read. Both calls run callbacks, hence the test of self
    // after each.
    self->mergeHarnessData(*session);
    if (!self)
        co_return;
    self->updateLifecycleFromSession(*session);
    if (!self)
        co_return;
    self->trace(QStringLiteral("statusline.opencode.poll.success"),
                {{QStringLiteral("session_id_prefix"), id.left(12)},
                 {QStringLiteral("has_model"), BoolText::of(session->model.has_value())},
                 {QStringLiteral("has_cost"), BoolText::of(session->cost.has_value())},
                 {QStringLiteral("has_tokens"), BoolText::of(session->tokens.has_value())},
                 {QStringLiteral("status"), session->status.value_or(QStringLiteral("unknown"))}});
}

void OpenCodeStatusProvider::startPollTimer()
{
    // The timer exists at most once, and a provider stopped during the first read does not get
    // one.
    if (stopped_ || pollTimer_)
        return;
    pollTimer_ = new QTimer(this);
    pollTimer_->setTimerType(Qt::PreciseTimer);
    // setInterval() takes an int here, so a longer interval is capped at its largest value, a
    // little under 25 days.
    pollTimer_->setInterval(int(std::min<std::chrono::milliseconds::rep>(options_.pollInterval.count(), 2147483647)));
    // A tick while a read is under way is skipped: a server slower than the poll holds one
    // request, never a pile of them.
    connect(pollTimer_, &QTimer::timeout, this, [this] {
        if (!refreshing_)
            startDetached(refreshSession(QPointer<OpenCodeStatusProvider>(this), stopToken_));
    });
    pollTimer_->start();
}

// Builds a new snapshot from one session record. What the record lacks stays unset, and
// emitMerged() then keeps the baseline's value for it. Of the tokens only input and output are
// carried over.
void OpenCodeStatusProvider::mergeHarnessData(const OpenCodeSession& session)
{
    StatusLineData data;
    if (session.model) {
        StatusLineData::Model model;
        model.id = session.model->id;
        // Provider "p1" with model id "m1" is shown as "p1/m1". Without a provider the id stands
        // alone, and the variant is used only when there is no id.
        if (session.model->providerID && session.model->id)
            model.displayName = *session.model->providerID + u'/' + *session.model->id;
        else if (session.model->id)
            model.displayName = session.model->id;
        else
            model.displayName = session.model->variant;
        data.model = model;
    }
    if (session.cost) {
        StatusLineData::Cost cost;
        cost.totalCostUsd = session.cost;
        data.cost = cost;
    }
    if (session.tokens) {
        StatusLineData::ContextWindow window;
        window.totalInputTokens = session.tokens->input;
        window.totalOutputTokens = session.tokens->output;
        data.contextWindow = window;
    }
    data.sessionName = session.title;
    data.version = session.version ? session.version : detectedVersion_;
    // Replaces the previous snapshot as a whole, so a field missing from this read is not carried
    // over from an earlier one.
    latestHarnessData_ = data;
    emitMerged();
}

void OpenCodeStatusProvider::updateLifecycleFromSession(const OpenCodeSession& session)
{
    // Case does not matter. A missing or different status changes nothing, so the lifecycle stays
    // what the last event or read made it.
    const QString status = session.status.value_or(QString()).toLower();
    if (status == u"idle")
        transitionLifecycle(Lifecycle::Idle);
    else if (status == u"busy")
        transitionLifecycle(Lifecycle::Working);
}

void OpenCodeStatusProvider::transitionLifecycle(Lifecycle next)
{
    const QPointer<OpenCodeStatusProvider> self(this);
    // An error belongs to the turn it ended: idle closes that turn, and work after the error
    // is a turn that has not failed (yet).
    const bool failed = std::exchange(turnFailed_, false);
    // Only the step from working to idle counts as a finished turn. A session found idle at
    // binding comes from Unknown and stays silent, and an idle event followed by a poll that also
    // reads idle reports one stop, not two.
    if (next == Lifecycle::Idle && lifecycle_ == Lifecycle::Working) {
        trace(QStringLiteral("statusline.opencode.stop.fired"),
              {{QStringLiteral("session_id_prefix"), prefix(boundSessionID_)},
               {QStringLiteral("previous_lifecycle"), QStringLiteral("working")},
               {QStringLiteral("turn_failed"), BoolText::of(failed)}});
        if (onOpencodeStopped)
            onOpencodeStopped(failed);
        // The stop callback may have deleted the provider, and the lines below write to its
        // members.
        if (!self)
            return;
    }
    lifecycle_ = next;
    // Called on every transition, even to the same state, so the listener must accept repeats,
    // such as a poll that keeps reading busy.
    if (onActivityChanged)
        onActivityChanged(next == Lifecycle::Working);
}

void OpenCodeStatusProvider::emitMerged()
{
    // Nothing is sent before the first baseline snapshot. Session data that arrives earlier waits
    // in latestHarnessData_ and goes out with that snapshot.
    if (!latestBaselineData_)
        return;
    // Works on a copy, so the baseline's own values are still there when a later session read
    // lacks a field. A field of the session replaces the baseline's as a whole: its model, for
    // instance, is not mixed with the baseline's model.
    StatusLineData merged = *latestBaselineData_;
    if (latestHarnessData_) {
        if (latestHarnessData_->model)
            merged.model = latestHarnessData_->model;
        if (latestHarnessData_->cost)
            merged.cost = latestHarnessData_->cost;
        if (latestHarnessData_->contextWindow)
            merged.contextWindow = latestHarnessData_->contextWindow;
        if (latestHarnessData_->version)
            merged.version = latestHarnessData_->version;
        if (latestHarnessData_->sessionName)
            merged.sessionName = latestHarnessData_->sessionName;
    }
    if (onUpdate)
        onUpdate(merged);
}

} // namespace zenquil
