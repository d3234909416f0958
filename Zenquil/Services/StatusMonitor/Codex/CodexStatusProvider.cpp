/*
 * Combines a baseline snapshot with facts about one Codex session and hands the result to
 * onUpdate. start() runs the baseline and a detached coroutine that polls the hook record until it
 * names this pane and tab. It then binds to that session, follows its rollout file and queries the
 * state store until a match or a deadline. These sources fill latestBaselineData_ or
 * latestHarnessData_ and then call emitMerged(). Once bound, a watcher on the same record starts a
 * new binding when the session ID changes. The coroutines hold a QPointer and a cancel token and
 * test both after a pause, because the provider may be stopped or destroyed while they sleep.
 */
#include "Services/StatusMonitor/Codex/CodexStatusProvider.h"

#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/Codex/CodexHookScript.h"
#include "Services/StatusMonitor/Codex/CodexVersionAdapter.h"
#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Support/Async.h"
#include "Support/BoolText.h"
#include "Support/Uuid.h"

#include <QFileInfo>

#include <utility>

namespace zenquil {

namespace {

// The hook record is one short line; anything far larger is not ours.
constexpr qint64 kMaxRecordBytes = 1024 * 1024;

// Shortens a session ID for the traces; an identifier of 12 characters or fewer comes back whole.
QString prefix(const QString& identifier)
{
    return identifier.left(12);
}

// An absent path counts as a missing file, so a caller may dereference the optional once this
// returns true.
bool fileExists(const std::optional<QString>& path)
{
    return path && QFileInfo::exists(*path);
}

// The sources give a single model string, so it serves as both the ID and the display name.
StatusLineData::Model modelNamed(const QString& name)
{
    return StatusLineData::Model{name, name};
}

// The switch has no default, so a compiler can warn when an enumerator is added; the final return
// covers a value outside those listed.
QString failureResult(const CodexStateStoreError& error)
{
    switch (error.kind) {
    case CodexStateStoreError::Kind::OpenFailed:
        return QStringLiteral("open_failed");
    case CodexStateStoreError::Kind::QueryFailed:
        return QStringLiteral("query_failed");
    case CodexStateStoreError::Kind::SchemaUnavailable:
        return QStringLiteral("schema_unavailable");
    case CodexStateStoreError::Kind::AmbiguousSession:
        return QStringLiteral("ambiguous_session");
    }
    return QStringLiteral("unknown");
}

} // namespace

CodexStatusProvider::CodexStatusProvider(StatusProviderContext context, QObject* parent)
    : CodexStatusProvider(std::move(context), Options(), parent)
{
}

// The later initialisers read context_ and options_, not the moved-from parameters, so those two
// members must stay declared ahead of stateStore_ and baseline_ in the class.
CodexStatusProvider::CodexStatusProvider(StatusProviderContext context, Options options, QObject* parent)
    : QObject(parent)
    , context_(std::move(context))
    , options_(std::move(options))
    , stateStore_(options_.databasePath)
    , baseline_(std::make_unique<ToolAgnosticDataProvider>(context_.workingDirectory, QStringLiteral("codex"),
                                                           context_.processStartTime, options_.baseline))
{
    if (context_.codexHookRecordPath) {
        AgentFileReader::Options record;
        record.privateFolder = true;
        record.maxWholeBytes = kMaxRecordBytes;
        recordReader_.emplace(*context_.codexHookRecordPath, record);
        recordReader_->onWarning = [this](const AgentFileReader::Warning& warning) {
            trace(QStringLiteral("statusline.codex.file_warning"),
                  AgentFileReader::warningAttributes(QStringLiteral("hook_record"), warning));
        };
    }
}

// A detached coroutine may still be sleeping on its copy of the token; cancelling makes it end at
// its next check.
CodexStatusProvider::~CodexStatusProvider()
{
    stateTask_.cancel();
}

// Replaces whole fields, never parts of them, and an empty field in `codex` clears nothing. If
// base has model A and version 1 and codex has only model B, the result is model B with version 1.
// A Codex context window holding just a percentage replaces the base's window together with its
// token counts.
StatusLineData CodexStatusProvider::overlay(StatusLineData base, const StatusLineData& codex)
{
    if (codex.model)
        base.model = codex.model;
    if (codex.contextWindow)
        base.contextWindow = codex.contextWindow;
    if (codex.rateLimits)
        base.rateLimits = codex.rateLimits;
    if (codex.version)
        base.version = codex.version;
    return base;
}

void CodexStatusProvider::start()
{
    stopped_ = false;
    const QPointer<CodexStatusProvider> weak(this);
    // Set before baseline_->start(), so the first snapshot already finds its handler.
    baseline_->onUpdate = [weak](const StatusLineData& snapshot) {
        if (!weak)
            return;
        weak->latestBaselineData_ = snapshot;
        weak->emitMerged();
    };
    baseline_->start();
    // stop() cancels the previous token, and a coroutine started on it would return at its first
    // check, so each start makes a new one.
    stateTask_ = CancelToken();
    startDetached(bindCodexSession(weak, stateTask_));
}

PaneLaunchFiles CodexStatusProvider::prepareLaunch()
{
    const QString script =
        PaneRuntimeFiles::path(context_.runtimeFolder, context_.paneID, PaneRuntimeFiles::Kind::CodexHookScript);
    // Both paths are needed: with either missing the result is empty, and the launch gets neither
    // a command file nor an environment entry.
    if (script.isEmpty() || !context_.codexHookRecordPath)
        return {};
    CodexHookScript::install(script, *context_.codexHookRecordPath);
    PaneLaunchFiles files;
    files.commandFile = script;
    files.environment << QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH=") + *context_.codexHookRecordPath;
    return files;
}

void CodexStatusProvider::stop()
{
    // Set first, so an update that arrives while the parts below shut down ends in emitMerged()
    // without reaching onUpdate.
    stopped_ = true;
    stateTask_.cancel();
    baseline_->stop();
    if (tailer_) {
        tailer_->stop();
        tailer_.reset();
    }
    // The member is null before cancel() runs, and it must be null for watchRecordForNewSessions()
    // to build a watcher after a restart.
    if (recordWatcher_)
        std::exchange(recordWatcher_, nullptr)->cancel();
}

// --- binding ---------------------------------------------------------------------------------

std::optional<CodexHookSessionRecord> CodexStatusProvider::readRecord()
{
    if (!recordReader_)
        return std::nullopt;
    const AgentFileReader::WholeRead read = recordReader_->readWhole();
    // A failed read means no record: the polling loop answers by waiting, checkForNewSession() by
    // keeping the current binding.
    if (!read.ok())
        return std::nullopt;
    return CodexHookSessionRecord::fromJson(read.bytes);
}

// The record holds its IDs as text, so the pane's own are formatted and compared exactly; the same
// UUID in other letter case would not match. Pane and tab must both agree.
bool CodexStatusProvider::belongsToPane(const CodexHookSessionRecord& record) const
{
    return record.paneID == Uuid::format(context_.paneID) && record.tabID == Uuid::format(context_.tabID);
}

// Polls until a record of this pane turns up, the token is cancelled or the provider is gone; the
// deadline does not end the loop, so a Codex session begun much later still binds. With the
// default 500 ms interval and 15 s timeout, about 30 attempts pass before the wait counts as late.
// Static, with a QPointer, because the object may die while the coroutine is suspended.
QCoro::Task<void> CodexStatusProvider::bindCodexSession(QPointer<CodexStatusProvider> self, CancelToken token)
{
    if (!self || token.isCancelled())
        co_return;
    // Without a record path there is nothing to poll: one failure is traced, and the pane goes on
    // with baseline data alone.
    if (!self->context_.codexHookRecordPath) {
        self->traceRetryableSelectionFailure(QStringLiteral("missing_hook_path"), QStringLiteral("missing_hook_path"), 1,
                                             {});
        co_return;
    }
    const Clock::time_point deadline = self->now() + self->options_.startupTimeout;
    bool lateWaitReported = false;
    for (int attempt = 1;; ++attempt) {
        if (!self || token.isCancelled())
            co_return;
        // Being late changes only what is traced, not whether a record is accepted.
        const bool late = self->now() > deadline;
        const std::optional<CodexHookSessionRecord> record = self->readRecord();
        // True on attempts 1, 20, 40 and so on, which is about every ten seconds at the default
        // interval, so an endless wait does not flood the trace.
        const bool periodic = attempt == 1 || attempt % 20 == 0;
        if (record && self->belongsToPane(*record)) {
            co_await bindRecord(self, token, *record, attempt, late, false);
            co_return;
        }
        if (!record) {
            // The first wait past the deadline is reported once even when it falls between two
            // periodic attempts.
            if (periodic || (late && !lateWaitReported)) {
                if (late)
                    lateWaitReported = true;
                self->trace(QStringLiteral("statusline.codex.hook_waiting"),
                            {{QStringLiteral("retry_attempt"), QString::number(attempt)},
                             {QStringLiteral("late_bound"), BoolText::of(late)},
                             {QStringLiteral("hook_record_available"), QStringLiteral("false")}});
            }
            // Up to the deadline each attempt without a record traces a failure; afterwards these
            // stop while the polling goes on.
            if (!late)
                self->traceRetryableSelectionFailure(QStringLiteral("hook_record_unavailable"),
                                                     QStringLiteral("waiting_for_hook_record"), attempt,
                                                     {{QStringLiteral("hook_record_available"), QStringLiteral("false")}});
        } else {
            // A record of another pane or tab is left alone and the loop continues, since a
            // matching one may still replace it.
            if (periodic)
                self->trace(QStringLiteral("statusline.codex.hook_record_ignored"),
                            {{QStringLiteral("reason"), QStringLiteral("hook_context_mismatch")},
                             {QStringLiteral("retry_attempt"), QString::number(attempt)},
                             {QStringLiteral("late_bound"), BoolText::of(late)},
                             {QStringLiteral("record_pane_id"), record->paneID},
                             {QStringLiteral("record_tab_id"), record->tabID},
                             {QStringLiteral("hook_event_name"), record->hookEventName}});
            if (!late)
                self->traceRetryableSelectionFailure(QStringLiteral("hook_context_mismatch"),
                                                     QStringLiteral("hook_context_mismatch"), attempt,
                                                     {{QStringLiteral("hook_record_available"), QStringLiteral("true")},
                                                      {QStringLiteral("hook_event_name"), record->hookEventName}});
        }
        // The result can be ignored: the top of the loop tests the provider and the token itself.
        co_await self->sleepUntilNextRetry(token, std::nullopt);
    }
}

// Publishes what the record alone tells, then goes on to the slower sources. The record is taken
// by value so that the coroutine owns it across its pauses. attempt, late and rebound only feed
// the trace.
QCoro::Task<void> CodexStatusProvider::bindRecord(QPointer<CodexStatusProvider> self, CancelToken token,
                                                  CodexHookSessionRecord record, int attempt, bool late, bool rebound)
{
    if (!self || token.isCancelled())
        co_return;
    SpanAttributes attributes{{QStringLiteral("hook_record_available"), QStringLiteral("true")},
                              {QStringLiteral("hook_event_name"), record.hookEventName},
                              {QStringLiteral("retry_attempt"), QString::number(attempt)},
                              {QStringLiteral("late_bound"), BoolText::of(late)},
                              {QStringLiteral("session_id_prefix"), prefix(record.sessionID)},
                              {QStringLiteral("transcript_available"), BoolText::of(fileExists(record.transcriptPath))}};
    if (rebound)
        attributes.insert(QStringLiteral("rebound"), QStringLiteral("true"));
    self->trace(QStringLiteral("statusline.codex.hook_bound"), attributes);
    // Must be set before the watcher starts, because checkForNewSession() does nothing without a
    // bound ID to compare with.
    self->boundSessionID_ = record.sessionID;

    StatusLineData bound;
    if (record.model)
        bound.model = modelNamed(*record.model);
    bound.version = CodexVersionAdapter::normalize(self->context_.detectedHarnessVersion);
    // Assigned, not merged: on a rebind this drops the context window and rate limits of the
    // previous session.
    self->latestHarnessData_ = bound;
    self->emitMerged();
    // Has no effect on a rebind, when the watcher from the first binding is still running.
    self->watchRecordForNewSessions();

    // Counted from the binding, so a session bound late still gets the full startupTimeout for its
    // enrichment.
    const Clock::time_point deadline = self->now() + self->options_.startupTimeout;
    co_await startBoundTailerOrEnrichment(self, token, std::move(record), deadline);
}

// Follows the hook's transcript if it exists, then asks the state store again and again until a
// thread matches and its rollout is followed, no path is known, or the deadline passes. When the
// transcript is already on disk, the first match ends the loop.
QCoro::Task<void> CodexStatusProvider::startBoundTailerOrEnrichment(QPointer<CodexStatusProvider> self,
                                                                    CancelToken token, CodexHookSessionRecord record,
                                                                    Clock::time_point deadline)
{
    if (!self || token.isCancelled())
        co_return;
    // Done before the first query, so token counts need not wait for the database.
    if (fileExists(record.transcriptPath))
        self->startTailer(*record.transcriptPath);
    for (int attempt = 1;; ++attempt) {
        if (!self || token.isCancelled())
            co_return;
        const CodexStateStore::Result result = self->stateStore_.selectThread(record.sessionID, record.transcriptPath);
        // A failed query is only traced; it is retried after the same pause as a query without a
        // match.
        if (!result.ok()) {
            self->trace(QStringLiteral("statusline.codex.sqlite_enrichment"),
                        {{QStringLiteral("result"), failureResult(*result.error)},
                         {QStringLiteral("retry_attempt"), QString::number(attempt)}});
        } else {
            const std::optional<QString> threadRollout =
                result.thread ? result.thread->rolloutPath : std::optional<QString>();
            // Two empty optionals compare equal, so rollout_path_matched is also true when neither
            // side names a path.
            self->trace(QStringLiteral("statusline.codex.sqlite_enrichment"),
                        {{QStringLiteral("result"), result.thread ? QStringLiteral("matched") : QStringLiteral("no_match")},
                         {QStringLiteral("retry_attempt"), QString::number(attempt)},
                         {QStringLiteral("session_id_prefix"), prefix(record.sessionID)},
                         {QStringLiteral("rollout_path_matched"), BoolText::of(threadRollout == record.transcriptPath)}});
            if (result.thread) {
                // The database's path takes precedence; the hook's is used when the thread has
                // none.
                const std::optional<QString> rolloutPath = threadRollout ? threadRollout : record.transcriptPath;
                self->applyThread(*result.thread, rolloutPath);
                // Finished when a file is being followed or there is none to follow. With a path
                // whose file does not exist yet, the loop goes on, and a later match tries to
                // start the tailer again.
                if (self->tailer_ || !rolloutPath)
                    co_return;
            }
        }
        if (!co_await self->sleepUntilNextRetry(token, deadline))
            co_return;
    }
}

// The fallback captures nothing and an injected clock is copied, so the returned function does not
// depend on this object.
std::function<CodexStatusProvider::Clock::time_point()> CodexStatusProvider::clock() const
{
    if (options_.clock)
        return options_.clock;
    return [] { return Clock::now(); };
}

CodexStatusProvider::Clock::time_point CodexStatusProvider::now() const
{
    return options_.clock ? options_.clock() : Clock::now();
}

// Returns true when the caller should try again, false after cancellation or once the deadline has
// passed. With a 500 ms interval and 200 ms left it pauses for 200 ms, then returns true only if
// the clock has not gone past the deadline.
QCoro::Task<bool> CodexStatusProvider::sleepUntilNextRetry(CancelToken token,
                                                           std::optional<Clock::time_point> deadline) const
{
    std::chrono::milliseconds pause = options_.startupRetryInterval;
    // Copied into the coroutine's frame because the final check reads it after the pause, when
    // options_ may no longer exist.
    const std::function<Clock::time_point()> clock = this->clock();
    if (deadline) {
        const Clock::time_point now = clock();
        if (now >= *deadline)
            co_return false;
        pause = std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now));
        // The cast drops fractions: 0.4 ms left becomes 0, which ends the retries instead of
        // looping without a pause.
        if (pause.count() <= 0)
            co_return false;
    }
    // Only the token is touched after the pause: the provider may be gone by then.
    const bool slept = co_await sleepFor(pause, token);
    if (!slept || token.isCancelled())
        co_return false;
    co_return !deadline || clock() <= *deadline;
}

// --- enrichment and merging -----------------------------------------------------------------

void CodexStatusProvider::applyThread(const CodexThreadState& thread, const std::optional<QString>& rolloutPath)
{
    StatusLineData snapshot;
    // Without a model in the thread the field stays empty, and the merge keeps the one from the
    // hook record.
    if (thread.model)
        snapshot.model = modelNamed(*thread.model);
    snapshot.version = thread.cliVersion;
    mergeHarnessData(snapshot);
    emitMerged();
    // A tailer already started from the hook's transcript stays, even if the database names
    // another path.
    if (!tailer_ && fileExists(rolloutPath))
        startTailer(*rolloutPath);
}

// At most one rollout file is followed at a time, so a running tailer is stopped before the new
// one is made.
void CodexStatusProvider::startTailer(const QString& path)
{
    if (tailer_) {
        tailer_->stop();
        tailer_.reset();
    }
    tailer_ = std::make_unique<CodexRolloutTailer>(path, context_.workingDirectory);
    const QPointer<CodexStatusProvider> weak(this);
    tailer_->onUpdate = [weak](const StatusLineData& snapshot) {
        if (weak)
            weak->handleRolloutUpdate(snapshot);
    };
    tailer_->onTrace = [weak](const QString& name, const SpanAttributes& attributes) {
        if (weak)
            weak->trace(name, attributes);
    };
    // Started last, so anything reported from within start() finds both callbacks in place.
    tailer_->start();
}

// The trace tells which kinds of data came, not their values; either token count alone makes
// has_tokens true. An update with nothing but rate limits leaves the model and context window from
// earlier updates standing.
void CodexStatusProvider::handleRolloutUpdate(const StatusLineData& snapshot)
{
    const auto& context = snapshot.contextWindow;
    trace(QStringLiteral("statusline.codex.parsed_update"),
          {{QStringLiteral("has_model"), BoolText::of(snapshot.model.has_value())},
           {QStringLiteral("has_tokens"),
            BoolText::of(context && (context->totalInputTokens.has_value() || context->totalOutputTokens.has_value()))},
           {QStringLiteral("has_context"), BoolText::of(context && context->usedPercentage.has_value())},
           {QStringLiteral("has_rate_limits"), BoolText::of(snapshot.rateLimits.has_value())}});
    mergeHarnessData(snapshot);
    emitMerged();
}

// The first snapshot is taken as it is; later ones are laid over it, so facts gather across the
// database and the rollout file.
void CodexStatusProvider::mergeHarnessData(const StatusLineData& snapshot)
{
    latestHarnessData_ = latestHarnessData_ ? overlay(*latestHarnessData_, snapshot) : snapshot;
}

// Codex facts that arrive before any baseline are not lost: they stay in latestHarnessData_ and go
// out with the first baseline snapshot.
void CodexStatusProvider::emitMerged()
{
    if (stopped_ || !latestBaselineData_)
        return;
    const StatusLineData merged =
        latestHarnessData_ ? overlay(*latestBaselineData_, *latestHarnessData_) : *latestBaselineData_;
    if (onUpdate)
        onUpdate(merged);
}

// --- a new conversation in the same process --------------------------------------------------

void CodexStatusProvider::watchRecordForNewSessions()
{
    // One watcher serves every session of the pane until stop(), so a second call while it exists
    // does nothing.
    if (recordWatcher_ || stopped_ || !context_.codexHookRecordPath)
        return;
    const QPointer<CodexStatusProvider> weak(this);
    // The script renames each record into place, so the watcher follows replacement.
    recordWatcher_ = std::make_unique<FileSystemEventWatcher>(
        *context_.codexHookRecordPath,
        FileSystemEventWatcher::ContentEvents(FileSystemEventWatcher::ContentEvent::Write)
            | FileSystemEventWatcher::ContentEvent::Extend,
        true, std::chrono::milliseconds(100),
        [weak](FileSystemEventWatcher::Event) {
            if (weak)
                postTo(weak, [weak] { weak->checkForNewSession(); });
        },
        [weak](FileSystemEventWatcher::StateChange change) {
            // State changes lead to a check too, since a record written before the watch took hold
            // would raise no write event.
            if (weak && change.kind != FileSystemEventWatcher::StateChange::Kind::Stopped)
                postTo(weak, [weak] { weak->checkForNewSession(); });
        });
    // The record lies in the pane's own folder, where a link is never read.
    recordWatcher_->setFollowsLinks(false);
    recordWatcher_->start();
}

// Runs for any change to the record, most usefully when Codex begins another conversation. An
// unreadable record, one of another pane, or one repeating the bound session ID leaves the binding
// untouched.
void CodexStatusProvider::checkForNewSession()
{
    if (stopped_ || !boundSessionID_)
        return;
    const std::optional<CodexHookSessionRecord> record = readRecord();
    if (!record || !belongsToPane(*record) || record->sessionID == *boundSessionID_)
        return;
    // The old session's enrichment and rollout no longer describe this pane.
    stateTask_.cancel();
    // The new binding needs its own token; on the cancelled one it would return at once.
    stateTask_ = CancelToken();
    // With the old tailer still in place, applyThread() would start no other and the enrichment
    // loop would take the old file for the new session's.
    if (tailer_) {
        tailer_->stop();
        tailer_.reset();
    }
    // This record already passed the pane check, so the polling loop is skipped: it binds as
    // attempt 1, not late, and marked as a rebind.
    startDetached(bindRecord(QPointer<CodexStatusProvider>(this), stateTask_, *record, 1, false, true));
}

// --- spans -----------------------------------------------------------------------------------

void CodexStatusProvider::trace(const QString& name, const SpanAttributes& attributes) const
{
    // The pane and tab identity goes on each span traced through here, including those the rollout
    // tailer passes on.
    SpanAttributes all{{QStringLiteral("provider"), QStringLiteral("codex")},
                       {QStringLiteral("pane.id"), Uuid::format(context_.paneID)},
                       {QStringLiteral("pane.name"), context_.paneName},
                       {QStringLiteral("tab.id"), Uuid::format(context_.tabID)},
                       {QStringLiteral("tab.name"), context_.tabName}};
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        all.insert(it.key(), it.value());
    TracingService::shared().record(name, all);
}

// `reason` says what is wrong and `retryReason` what the polling waits for: a missing record gives
// hook_record_unavailable with waiting_for_hook_record.
void CodexStatusProvider::traceRetryableSelectionFailure(const QString& reason, const QString& retryReason, int attempt,
                                                         const SpanAttributes& extraAttributes) const
{
    SpanAttributes attributes{{QStringLiteral("reason"), reason},
                              {QStringLiteral("retry_reason"), retryReason},
                              {QStringLiteral("retry_attempt"), QString::number(attempt)}};
    for (auto it = extraAttributes.cbegin(); it != extraAttributes.cend(); ++it)
        attributes.insert(it.key(), it.value());
    trace(QStringLiteral("statusline.codex.selection_failed"), attributes);
}

} // namespace zenquil
