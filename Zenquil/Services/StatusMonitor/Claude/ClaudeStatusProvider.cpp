#include "Services/StatusMonitor/Claude/ClaudeStatusProvider.h"

#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Process/GitDiffStats.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/Claude/ClaudeHookLogScript.h"
#include "Services/StatusMonitor/Claude/ClaudeSettingsDocument.h"
#include "Services/StatusMonitor/Claude/ClaudeStatusPayload.h"
#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Support/Async.h"
#include "Support/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

// A status document is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxStatusFileBytes = 16 << 20;
constexpr qint64 kMaxAttentionFileBytes = 1 << 20;
constexpr std::chrono::milliseconds kAttentionDebounce{150};

void recordClaudeSpan(const QString& name, const SpanAttributes& attributes)
{
    TracingService::shared().record(name, attributes);
}

qint64 modificationNanoseconds(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

qint64 nowNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

struct StatusFileRead {
    bool ok = false;
    QString error;
    QByteArray bytes;
    std::optional<qint64> modified;
    std::optional<quint64> inode;
};

// The whole file, with the attributes of the very file that was read. Never blocks on
// something other than a file put at the path.
StatusFileRead readStatusFile(const QString& path)
{
    StatusFileRead result;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        result.error = PrivateFile::errorText(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        result.modified = modificationNanoseconds(st);
        result.inode = quint64(st.st_ino);
        if (!S_ISREG(st.st_mode) || st.st_size > kMaxStatusFileBytes) {
            ::close(fd);
            result.error = QStringLiteral("not a status file");
            return result;
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = PrivateFile::errorText(errno);
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer, n);
        if (result.bytes.size() > kMaxStatusFileBytes) {
            ::close(fd);
            result.bytes.clear();
            result.error = QStringLiteral("not a status file");
            return result;
        }
    }
    ::close(fd);
    result.ok = true;
    return result;
}

// The last component of a folder path, ignoring a trailing "/".
QString lastPathComponent(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return clean;
    return clean.section(QLatin1Char('/'), -1);
}

QString orNil(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("nil"));
}

void stopTimerWork(QTimer*& slot)
{
    delete std::exchange(slot, nullptr);
}

// A one-shot timer owned by the monitor, replacing (and cancelling) any earlier one in slot.
// The slot is cleared before work runs, so work may schedule again.
template <class Work>
void scheduleWork(QObject* owner, QTimer*& slot, std::chrono::milliseconds delay, Work work)
{
    stopTimerWork(slot);
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(delay);
    QObject::connect(timer, &QTimer::timeout, owner, [&slot, timer, work] {
        if (slot == timer)
            slot = nullptr;
        timer->deleteLater();
        work();
    });
    slot = timer;
    timer->start();
}

} // namespace

ClaudeStatusProvider::ClaudeStatusProvider(const StatusProviderContext& context,
                                           std::function<void(const PaneToolEvent&)> onEvent)
    : paneAttributes_(context.paneAttributes())
    , workingDirectory_(context.workingDirectory)
    , gitRefreshInterval_(context.gitRefreshInterval)
    , onEvent_(std::move(onEvent))
{
    using Kind = PaneRuntimeFiles::Kind;
    const auto path = [&](Kind kind) { return PaneRuntimeFiles::path(context.runtimeFolder, context.paneID, kind); };
    filePath_ = path(Kind::StatusPayload);
    settingsFilePath_ = path(Kind::ClaudeSettings);
    attentionSignalFilePath_ = path(Kind::ClaudeAttention);
    hookLogFilePath_ = path(Kind::ClaudeHookLog);
    hookLogScriptFilePath_ = path(Kind::ClaudeHookLogScript);
}

// Dropping the provider stops nothing: the monitor calls stop() first.
ClaudeStatusProvider::~ClaudeStatusProvider() = default;

PaneLaunchFiles ClaudeStatusProvider::prepareLaunch()
{
    // start() writes the settings; the launch only names them.
    PaneLaunchFiles files;
    files.commandFile = settingsFilePath_;
    return files;
}

void ClaudeStatusProvider::start()
{
    if (started_ || stopped_ || !hasRuntimeFiles())
        return;
    started_ = true;
    writeSettingsFile();
    recordClaudeSpan(QStringLiteral("statusline.monitor.started"), paneAttributes_);
    PaneRuntimeFiles::createEmpty(filePath_);
    PaneRuntimeFiles::createEmpty(hookLogFilePath_);
    writeHookLogScript();

    const QPointer<ClaudeStatusProvider> weak(this);
    statusWatcher_ = makeFileWatcher(filePath_, QStringLiteral("status_payload"), true,
                                     [weak](FileSystemEventWatcher::Event event) {
                                         if (!weak)
                                             return;
                                         weak->applyLatestPayload(event == FileSystemEventWatcher::Event::FileReplaced
                                                                      ? QStringLiteral("vnode_reopen")
                                                                      : QStringLiteral("vnode_write"));
                                     });
    statusWatcher_->start();

    hookLogOffset_ = 0;
    hookLogLineBuffer_.clear();
    hookLogWatcher_ = makeFileWatcher(hookLogFilePath_, QStringLiteral("hook_log"), false,
                                      [weak](FileSystemEventWatcher::Event) {
                                          if (weak)
                                              weak->readHookLog();
                                      });
    hookLogWatcher_->start();

    startDetached(refreshGitStats(weak, false));
    gitDiffTimer_ = new QTimer(this);
    gitDiffTimer_->setInterval(gitRefreshInterval_);
    gitDiffTimer_->setTimerType(Qt::CoarseTimer);
    connect(gitDiffTimer_, &QTimer::timeout, this, [weak] {
        if (weak)
            startDetached(refreshGitStats(weak, true));
    });
    gitDiffTimer_->start();

    stopAttentionWatcher();
    PaneRuntimeFiles::createEmpty(attentionSignalFilePath_);
    attentionWatcher_ = makeFileWatcher(attentionSignalFilePath_, QStringLiteral("attention"), false,
                                        [weak](FileSystemEventWatcher::Event) {
                                            if (weak)
                                                weak->handleAttentionSignal();
                                        });
    attentionWatcher_->start();
}

void ClaudeStatusProvider::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    if (statusWatcher_)
        std::exchange(statusWatcher_, nullptr)->cancel();
    if (hookLogWatcher_)
        std::exchange(hookLogWatcher_, nullptr)->cancel();
    stopTimerWork(gitDiffTimer_);
    recordClaudeSpan(QStringLiteral("statusline.monitor.stopped"), paneAttributes_);
    stopAttentionWatcher();
    stopTimerWork(pendingStopWork_);
    stopTimerWork(subagentSuppressionWork_);
    for (const QString* path :
         {&filePath_, &settingsFilePath_, &attentionSignalFilePath_, &hookLogFilePath_, &hookLogScriptFilePath_})
        PaneRuntimeFiles::remove(*path);
}

void ClaudeStatusProvider::stopAttentionWatcher()
{
    stopTimerWork(attentionDebounceWork_);
    if (attentionWatcher_)
        std::exchange(attentionWatcher_, nullptr)->cancel();
    lastAttentionPayloadFingerprint_.reset();
}

std::unique_ptr<FileSystemEventWatcher> ClaudeStatusProvider::makeFileWatcher(const QString& path, const QString& role,
                                                                              bool followsReplacement,
                                                                              FileSystemEventWatcher::EventCallback onEvent)
{
    auto onStateChange = [attributes = paneAttributes_, role](FileSystemEventWatcher::StateChange change) {
        SpanAttributes span = attributes;
        span.insert(QStringLiteral("watcher.role"), role);
        using Kind = FileSystemEventWatcher::StateChange::Kind;
        switch (change.kind) {
        case Kind::Started:
            span.insert(QStringLiteral("result"), QStringLiteral("started"));
            break;
        case Kind::Recovered:
            span.insert(QStringLiteral("result"), QStringLiteral("recovered"));
            break;
        case Kind::Stopped:
            span.insert(QStringLiteral("result"), QStringLiteral("stopped"));
            break;
        case Kind::WaitingForFile:
            span.insert(QStringLiteral("result"), QStringLiteral("waiting"));
            span.insert(QStringLiteral("errno"), QString::number(change.errorNumber));
            break;
        }
        recordClaudeSpan(QStringLiteral("statusline.watcher.lifecycle"), span);
    };
    return std::make_unique<FileSystemEventWatcher>(
        path, FileSystemEventWatcher::ContentEvents(FileSystemEventWatcher::ContentEvent::Write)
                  | FileSystemEventWatcher::ContentEvent::Extend,
        followsReplacement, std::chrono::milliseconds(100), std::move(onEvent), std::move(onStateChange));
}

QCoro::Task<void> ClaudeStatusProvider::refreshGitStats(QPointer<ClaudeStatusProvider> self, bool checkFreshness)
{
    if (!self)
        co_return;
    QCoro::Task<std::optional<GitDiffStats::LineCounts>> run = GitDiffStats::compute(self->workingDirectory_);
    const std::optional<GitDiffStats::LineCounts> counts = co_await std::move(run);
    if (!self || self->stopped_)
        co_return;
    if (counts)
        self->setCachedGitStats({counts->added, counts->removed});
    if (checkFreshness)
        self->checkPayloadFreshness();
}

void ClaudeStatusProvider::setCachedGitStats(GitLineCounts counts)
{
    cachedGitStats_ = counts;
    emit cachedGitStatsChanged();
}

// --- settings file and hook-log script ------------------------------------------------------

QJsonObject ClaudeStatusProvider::makeClaudeSettingsDictionaryForTesting(const QString& statusOutputPath,
                                                                      const QString& attentionOutputPath,
                                                                      const QString& hookLogScriptPath,
                                                                      bool hidePRStatus)
{
    return ClaudeSettingsDocument::make(statusOutputPath, attentionOutputPath, hookLogScriptPath, hidePRStatus);
}

void ClaudeStatusProvider::writeSettingsFile()
{
    if (!hasRuntimeFiles() || stopped_)
        return;
    // Tracking on (also when the file is missing or unreadable) hides Claude Code's own
    // pull-request status: the pane shows ours.
    const bool hidePRStatus = SettingsPersistence::readPRTrackingEnabled().value_or(true);
    const QByteArray bytes = ClaudeSettingsDocument::serialize(
        makeClaudeSettingsDictionaryForTesting(filePath_, attentionSignalFilePath_, hookLogScriptFilePath_, hidePRStatus));
    if (bytes.isEmpty())
        return;
    PrivateFile::write(settingsFilePath_, bytes);
    recordClaudeSpan(QStringLiteral("statusline.settings_file.written"),
           {{QStringLiteral("path"), settingsFilePath_}, {QStringLiteral("bytes"), QString::number(bytes.size())}});
}

void ClaudeStatusProvider::writeHookLogScript()
{
    if (!hasRuntimeFiles())
        return;
    PrivateFile::Options options;
    options.mode = 0700;
    PrivateFile::write(hookLogScriptFilePath_, ClaudeHookLogScript::text(hookLogFilePath_), options);
    ::chmod(QFile::encodeName(hookLogScriptFilePath_).constData(), 0700);
}

// --- status payload -------------------------------------------------------------------------

void ClaudeStatusProvider::applyLatestPayload(const QString& reason)
{
    const StatusFileRead read = readStatusFile(filePath_);
    if (!read.ok) {
        SpanAttributes attributes = paneAttributes_;
        attributes.insert(QStringLiteral("reason"), reason);
        attributes.insert(QStringLiteral("error"), QStringLiteral("read_failed:") + read.error);
        attributes.insert(QStringLiteral("byte_count"), QStringLiteral("0"));
        recordClaudeSpan(QStringLiteral("statusline.payload.decode_failed"), attributes);
        return;
    }
    // Empty between Claude Code's truncate and write, and right after start().
    if (read.bytes.isEmpty())
        return;

    DecodeError error;
    std::optional<StatusLineData> decoded = ClaudeStatusPayload::decode(read.bytes, &error);
    if (!decoded) {
        SpanAttributes attributes = paneAttributes_;
        attributes.insert(QStringLiteral("reason"), reason);
        attributes.insert(ClaudeStatusPayload::decodeFailureAttributes(read.bytes, error));
        recordClaudeSpan(QStringLiteral("statusline.payload.decode_failed"), attributes);
        return;
    }

    StatusLineData data = std::move(*decoded);
    applyI1Enforcement(data);
    applyI3Enforcement(data);
    const QPointer<ClaudeStatusProvider> self(this);
    if (onUpdate)
        onUpdate(data);
    if (!self)
        return;
    lastAppliedModificationDate_ = read.modified.value_or(nowNanoseconds());

    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("reason"), reason);
    attributes.insert(QStringLiteral("cost_usd"), data.cost && data.cost->totalCostUsd
                                                      ? QString::number(*data.cost->totalCostUsd, 'f', 4)
                                                      : QStringLiteral("nil"));
    attributes.insert(QStringLiteral("used_pct"), data.contextWindow && data.contextWindow->usedPercentage
                                                      ? QString::number(*data.contextWindow->usedPercentage)
                                                      : QStringLiteral("nil"));
    attributes.insert(QStringLiteral("inode"), read.inode ? QString::number(*read.inode) : QStringLiteral("unknown"));
    recordClaudeSpan(QStringLiteral("statusline.payload.applied"), attributes);
}

void ClaudeStatusProvider::checkPayloadFreshness()
{
    struct stat st {};
    if (::stat(QFile::encodeName(filePath_).constData(), &st) != 0)
        return;
    const qint64 modified = modificationNanoseconds(st);
    if (!lastAppliedModificationDate_) {
        applyLatestPayload(QStringLiteral("freshness_initial"));
        return;
    }
    if (modified <= *lastAppliedModificationDate_)
        return;
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("file_mtime"), QString::number(double(modified) / 1e9, 'f', 3));
    attributes.insert(QStringLiteral("stale_age_seconds"),
                      QString::number(double(nowNanoseconds() - modified) / 1e9, 'f', 1));
    recordClaudeSpan(QStringLiteral("statusline.payload.stale_recovered"), attributes);
    applyLatestPayload(QStringLiteral("freshness_recovery"));
}

void ClaudeStatusProvider::applyI1Enforcement(StatusLineData& data) const
{
    const QString computed = lastPathComponent(workingDirectory_);
    const Invariant& rule = InvariantCatalog::get(InvariantCatalog::Rule::StatusLineWorktreeName);
    if (data.worktree && data.worktree->name && *data.worktree->name != computed) {
        SpanAttributes context = paneAttributes_;
        context.insert(QStringLiteral("field"), QStringLiteral("worktree.name"));
        context.insert(QStringLiteral("computed"), computed);
        context.insert(QStringLiteral("reported"), *data.worktree->name);
        InvariantReporter::shared().violated(rule, context);
    }
    if (data.workspace && data.workspace->gitWorktree && *data.workspace->gitWorktree != workingDirectory_
        && lastPathComponent(*data.workspace->gitWorktree) != computed) {
        SpanAttributes context = paneAttributes_;
        context.insert(QStringLiteral("field"), QStringLiteral("workspace.git_worktree"));
        context.insert(QStringLiteral("computed"), computed);
        context.insert(QStringLiteral("reported"), *data.workspace->gitWorktree);
        InvariantReporter::shared().violated(rule, context);
    }
    StatusLineData::Worktree worktree;
    worktree.name = computed;
    worktree.branch = data.worktree ? data.worktree->branch : std::nullopt;
    data.worktree = worktree;
}

void ClaudeStatusProvider::applyI3Enforcement(StatusLineData& data) const
{
    const auto [added, removed] = cachedGitStats_;
    if (!data.cost) {
        StatusLineData::Cost cost;
        cost.totalLinesAdded = added;
        cost.totalLinesRemoved = removed;
        data.cost = cost;
        return;
    }
    StatusLineData::Cost& cost = *data.cost;
    if (cost.totalLinesAdded && cost.totalLinesRemoved
        && (*cost.totalLinesAdded != added || *cost.totalLinesRemoved != removed)) {
        SpanAttributes context = paneAttributes_;
        context.insert(QStringLiteral("computed_added"), QString::number(added));
        context.insert(QStringLiteral("reported_added"), QString::number(*cost.totalLinesAdded));
        context.insert(QStringLiteral("computed_removed"), QString::number(removed));
        context.insert(QStringLiteral("reported_removed"), QString::number(*cost.totalLinesRemoved));
        InvariantReporter::shared().violated(InvariantCatalog::get(InvariantCatalog::Rule::StatusLineLinesSource),
                                             context);
    }
    cost.totalLinesAdded = added;
    cost.totalLinesRemoved = removed;
}

// --- hook log ---------------------------------------------------------------------------------

void ClaudeStatusProvider::readHookLog()
{
    const int fd = ::open(QFile::encodeName(hookLogFilePath_).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    if (::lseek(fd, off_t(hookLogOffset_), SEEK_SET) < 0) {
        ::close(fd);
        return;
    }
    QByteArray appended;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return;
        }
        if (n == 0)
            break;
        appended.append(buffer, n);
    }
    ::close(fd);
    if (appended.isEmpty())
        return;
    hookLogOffset_ += quint64(appended.size());
    hookLogLineBuffer_.append(appended);

    const QPointer<ClaudeStatusProvider> self(this);
    qsizetype newline;
    while ((newline = hookLogLineBuffer_.indexOf('\n')) >= 0) {
        const QByteArray line = hookLogLineBuffer_.left(newline);
        hookLogLineBuffer_.remove(0, newline + 1);
        if (!line.isEmpty())
            applyClaudeActivityPayload(line);
        // A callback may have dropped the provider with its monitor.
        if (!self)
            return;
    }
}

void ClaudeStatusProvider::applyClaudeActivityPayload(const QByteArray& line)
{
    const std::optional<ClaudeActivityPayload> payload = ClaudeActivityPayload::fromLine(line);
    if (!payload)
        return;
    const QString& event = payload->hookEventName;
    const QString notApplicable = QStringLiteral("n/a");
    if (event == QLatin1String("UserPromptSubmit")) {
        stopTimerWork(pendingStopWork_);
        // A held-back stop belongs to the turn that is now over.
        suppressedStop_.reset();
        recordHookEventSpan(*payload, notApplicable);
        if (activity_ != PaneToolEvent::Activity::Working) {
            setActivity(PaneToolEvent::Activity::Working);
            recordActivityChanged(QStringLiteral("working"), event);
        }
    } else if (event == QLatin1String("Stop") || event == QLatin1String("StopFailure")) {
        applyClaudeStop(*payload);
    } else if (event == QLatin1String("SubagentStop")) {
        if (outstandingBackgroundAgents_ > 0)
            --outstandingBackgroundAgents_;
        if (outstandingBackgroundAgents_ == 0)
            endSubagentSuppression();
        else if (subagentSuppressionWork_)
            // Subagents still report: the wait starts again.
            subagentSuppressionWork_->start();
        recordHookEventSpan(*payload, notApplicable);
    } else if (event == QLatin1String("PreToolUse")) {
        // The hook's matcher is a pattern that also lets other tools' names through.
        if (payload->toolName == QLatin1String("Task") || payload->toolName == QLatin1String("Agent"))
            ++outstandingBackgroundAgents_;
        recordHookEventSpan(*payload, notApplicable);
    } else if (event == QLatin1String("Notification")) {
        recordHookEventSpan(*payload, notApplicable);
    }
}

void ClaudeStatusProvider::applyClaudeStop(const ClaudeActivityPayload& payload)
{
    if (activity_ != PaneToolEvent::Activity::Working) {
        recordHookEventSpan(payload, QStringLiteral("ignored_not_working"));
        return;
    }
    if (outstandingBackgroundAgents_ > 0) {
        suppressedStop_ = payload;
        if (!subagentSuppressionWork_) {
            const QPointer<ClaudeStatusProvider> weak(this);
            scheduleWork(this, subagentSuppressionWork_, subagentSuppressionTimeout_, [weak] {
                if (weak)
                    weak->expireSubagentSuppression();
            });
        }
        recordHookEventSpan(payload, QStringLiteral("suppressed_background_agents"));
        return;
    }
    setActivity(PaneToolEvent::Activity::Stopped);
    recordActivityChanged(QStringLiteral("stopped"), payload.hookEventName);
    recordHookEventSpan(payload, QStringLiteral("fired"));
    scheduleClaudeStoppedNotification(payload.hookEventName == QLatin1String("StopFailure"));
}

void ClaudeStatusProvider::expireSubagentSuppression()
{
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("expired_count"), QString::number(outstandingBackgroundAgents_));
    outstandingBackgroundAgents_ = 0;
    recordClaudeSpan(QStringLiteral("statusline.hook.subagents_expired"), attributes);
    if (const std::optional<ClaudeActivityPayload> stop = std::exchange(suppressedStop_, std::nullopt))
        applyClaudeStop(*stop);
}

void ClaudeStatusProvider::endSubagentSuppression()
{
    stopTimerWork(subagentSuppressionWork_);
    suppressedStop_.reset();
}

void ClaudeStatusProvider::recordHookEventSpan(const ClaudeActivityPayload& payload, const QString& decision) const
{
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("hook_event"), payload.hookEventName);
    attributes.insert(QStringLiteral("notification_type"), orNil(payload.notificationType));
    attributes.insert(QStringLiteral("agent_type"), orNil(payload.agentType));
    attributes.insert(QStringLiteral("outstanding_count"), QString::number(outstandingBackgroundAgents_));
    attributes.insert(QStringLiteral("decision"), decision);
    recordClaudeSpan(QStringLiteral("statusline.hook.event"), attributes);
}

void ClaudeStatusProvider::recordActivityChanged(const QString& state, const QString& hookEvent) const
{
    SpanAttributes attributes = paneAttributes_;
    attributes.insert(QStringLiteral("state"), state);
    attributes.insert(QStringLiteral("source"), QStringLiteral("claude_hook"));
    attributes.insert(QStringLiteral("hook_event"), hookEvent);
    recordClaudeSpan(QStringLiteral("pane.activity.changed"), attributes);
}

void ClaudeStatusProvider::scheduleClaudeStoppedNotification(bool turnFailed)
{
    stopTimerWork(pendingStopWork_);
    if (stopNotificationGracePeriod_ > 0) {
        const QPointer<ClaudeStatusProvider> weak(this);
        const auto delay = std::chrono::milliseconds(qint64(std::llround(stopNotificationGracePeriod_ * 1000.0)));
        scheduleWork(this, pendingStopWork_, delay, [weak, turnFailed] {
            if (weak)
                weak->reportStopped(turnFailed);
        });
        return;
    }
    reportStopped(turnFailed);
}

void ClaudeStatusProvider::reportStopped(bool turnFailed)
{
    if (onEvent_)
        onEvent_(PaneToolEvent::turnEnded(Harness::Claude, turnFailed));
}

void ClaudeStatusProvider::setActivity(PaneToolEvent::Activity activity)
{
    activity_ = activity;
    if (onEvent_)
        onEvent_(PaneToolEvent::activityChanged(Harness::Claude, activity));
}

// --- attention file ---------------------------------------------------------------------------

void ClaudeStatusProvider::handleAttentionSignal()
{
    // A burst of writes is read once, after it has settled.
    const QPointer<ClaudeStatusProvider> weak(this);
    scheduleWork(this, attentionDebounceWork_, kAttentionDebounce, [weak] {
        if (weak)
            weak->readAttentionSignal();
    });
}

void ClaudeStatusProvider::readAttentionSignal()
{
    const PrivateFile::ReadResult read = PrivateFile::readBounded(attentionSignalFilePath_, kMaxAttentionFileBytes);
    if (read.status != PrivateFile::ReadResult::Status::Read || read.bytes.isEmpty())
        return;
    const size_t fingerprint = qHash(read.bytes);
    if (lastAttentionPayloadFingerprint_ == fingerprint)
        return;
    lastAttentionPayloadFingerprint_ = fingerprint;
    const std::optional<PaneAttentionEvent> event = PaneAttentionEvent::claudeHook(read.bytes);
    if (!event)
        return;
    if (onAttention)
        onAttention(*event);
}

} // namespace zenquil
