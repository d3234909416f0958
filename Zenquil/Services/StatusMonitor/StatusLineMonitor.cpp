#include "Services/StatusMonitor/StatusLineMonitor.h"

#include "Platform/Git/GitRepositoryProbes.h"
#include "Platform/Process/GitDiffStats.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/Codex/CodexHookScript.h"
#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Support/Async.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "Workspace/WorkspaceServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <utility>

namespace zenquil {

namespace {

void record(const QString& name, const SpanAttributes& attributes)
{
    TracingService::shared().record(name, attributes);
}

bool isResolved(const QString& state)
{
    return state == QLatin1String("merged") || state == QLatin1String("closed");
}

// Runs on the GUI thread later, whatever thread asks; nothing once the monitor is gone.
void onMonitorLater(QPointer<StatusLineMonitor> weak, std::function<void(StatusLineMonitor&)> work)
{
    postTo(QCoreApplication::instance(), [weak, work = std::move(work)] {
        if (weak)
            work(*weak);
    });
}

void stopTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    delete std::exchange(timer, nullptr);
}

} // namespace

StatusLineMonitor::StatusLineMonitor(const PaneMonitorParameters& parameters)
    : StatusLineMonitor(parameters, Dependencies())
{
}

StatusLineMonitor::StatusLineMonitor(const PaneMonitorParameters& parameters, Dependencies dependencies)
    : paneID_(parameters.paneID)
    , tabID_(parameters.tabID)
    , tabName_(parameters.tabName)
    , workingDirectory_(parameters.workingDirectory)
    , harness_(parameters.harness)
    , customFieldEnvironment_(parameters.customFieldEnvironment)
    , pullRequests_(dependencies.pullRequests ? std::move(dependencies.pullRequests)
                                              : WorkspaceServices::pullRequests())
    , gitRefreshInterval_(dependencies.gitRefreshInterval)
{
    const QString id = Uuid::format(paneID_);
    paneName_ = parameters.paneName.isEmpty() ? id.left(8) : parameters.paneName;

    const QString folder =
        dependencies.runtimeFolder.isEmpty() ? PrivateRuntimeFolder::path() : dependencies.runtimeFolder;
    // A relative path would put the files in whatever folder the application runs in.
    const bool hasFolder = QDir::isAbsolutePath(folder);
    const auto path = [&](const char* prefix, const char* extension) {
        return hasFolder ? folder + QLatin1String(prefix) + id + QLatin1String(extension) : QString();
    };
    filePath_ = path("zenquil-status-", ".json");
    settingsFilePath_ = path("zenquil-settings-", ".json");
    attentionSignalFilePath_ = path("zenquil-claude-attention-", ".json");
    hookLogFilePath_ = path("zenquil-claude-hooklog-", ".jsonl");
    hookLogScriptFilePath_ = path("zenquil-claude-hooklog-script-", ".py");
    codexHookRecordFilePath_ = path("zenquil-codex-session-", ".json");
    codexHookScriptFilePath_ = path("zenquil-codex-hook-", ".py");

    if (workingDirectory_) {
        StatusProviderContext context;
        context.paneID = paneID_;
        context.paneName = paneName_;
        context.tabID = tabID_;
        context.tabName = tabName_;
        context.workingDirectory = *workingDirectory_;
        context.harness = harness_;
        context.processStartTime = parameters.processStartTime;
        if (harness_ == Harness::Codex && hasFolder)
            context.codexHookRecordPath = codexHookRecordFilePath_;
        context.opencodePort = parameters.opencodePort;
        context.opencodeSessionID = parameters.opencodeSessionID;
        context.opencodeEnvironment = parameters.opencodeEnvironment;
        providerContext_ = std::move(context);
    }
    if (!isClaude() && providerContext_)
        buildProvider(dependencies.providers);

    CustomFieldScheduler::Pane pane{paneID_, paneName_, tabID_, tabName_, harness_, workingDirectory_,
                                    customFieldEnvironment_};
    customFieldScheduler_ = std::make_unique<CustomFieldScheduler>(*this, std::move(pane), cachedCustomFieldValues_,
                                                                   std::move(dependencies.customFields));
}

StatusLineMonitor::~StatusLineMonitor() = default;

bool StatusLineMonitor::needsRuntimeFiles(Harness harness)
{
    return harness == Harness::Claude || harness == Harness::Codex || harness == Harness::Cursor;
}

SpanAttributes StatusLineMonitor::paneAttributes() const
{
    return {{QStringLiteral("pane.name"), paneName_},
            {QStringLiteral("pane.id"), Uuid::format(paneID_)},
            {QStringLiteral("tab.id"), Uuid::format(tabID_)},
            {QStringLiteral("tab.name"), tabName_}};
}

SpanAttributes StatusLineMonitor::providerAttributes() const
{
    SpanAttributes attributes = paneAttributes();
    attributes.insert(QStringLiteral("provider"), harnessRawValue(harness_));
    return attributes;
}

void StatusLineMonitor::setCustomFields(const QList<CustomStatusLineField>& fields)
{
    customFieldScheduler_->setCustomFields(fields);
}

CustomFieldRunOutcome StatusLineMonitor::runCustomFieldNow(const CustomStatusLineField& field)
{
    return customFieldScheduler_->runCustomFieldNow(field);
}

// --- provider -------------------------------------------------------------------------------

void StatusLineMonitor::buildProvider(const StatusProviderRegistry& registry)
{
    std::optional<StatusProviderRegistry::Built> built = registry.make(*providerContext_, makeProviderHooks());
    if (!built)
        return;
    agnosticProvider_ = std::move(built->provider);
    cursorAttentionWatcher_ = built->cursorAttentionWatcher;
    cursorHookDirectoryPath_ = std::move(built->cursorHookDirectoryPath);

    const QPointer<StatusLineMonitor> weak(this);
    agnosticProvider_->onUpdate = [weak](const StatusLineData& snapshot) {
        if (weak)
            weak->applyProviderSnapshot(snapshot);
    };
    agnosticProvider_->onAttention = [weak](const PaneAttentionEvent& event) {
        onMonitorLater(weak, [event](StatusLineMonitor& monitor) { monitor.handleProviderAttention(event); });
    };
}

StatusProviderHooks StatusLineMonitor::makeProviderHooks()
{
    const QPointer<StatusLineMonitor> weak(this);
    StatusProviderHooks hooks;
    hooks.onOpenCodeActivityChanged = [weak](bool working) {
        onMonitorLater(weak, [working](StatusLineMonitor& monitor) {
            monitor.setIsOpenCodeWorking(working);
            monitor.reportOpencodeActivityChanged(working);
        });
    };
    hooks.onOpenCodeStopped = [weak] {
        onMonitorLater(weak, [](StatusLineMonitor& monitor) {
            record(QStringLiteral("statusline.opencode.stop.received"), monitor.paneAttributes());
            // Not after stop(): the pane is letting go of this monitor.
            if (!monitor.stopped_)
                monitor.reportOpencodeStopped();
        });
    };
    hooks.onOpenCodeSessionBound = [weak](const QString& sessionID) {
        onMonitorLater(weak, [sessionID](StatusLineMonitor& monitor) {
            SpanAttributes attributes = monitor.paneAttributes();
            attributes.insert(QStringLiteral("session_id_prefix"), sessionID.left(12));
            record(QStringLiteral("statusline.opencode.session.bound.received"), attributes);
            monitor.reportOpencodeSessionBound(sessionID);
        });
    };
    hooks.onOpenCodePermissionReplied = [weak] {
        onMonitorLater(weak, [](StatusLineMonitor& monitor) {
            if (!monitor.stopped_)
                monitor.reportOpencodePermissionReplied();
        });
    };
    hooks.onOpenCodePortRaceLost = [weak] {
        onMonitorLater(weak, [](StatusLineMonitor& monitor) {
            monitor.reportOpencodePortRaceLost();
        });
    };
    hooks.onCursorActivityChanged = [weak](bool working) {
        if (weak)
            weak->setCursorLifecycle(working ? CursorLifecycle::Working : CursorLifecycle::Stopped);
    };
    return hooks;
}

void StatusLineMonitor::applyProviderSnapshot(const StatusLineData& snapshot)
{
    StatusLineData data = snapshot;
    // The pull request comes from the tracker, not from the tool.
    if (currentData() && currentData()->pr)
        data.pr = currentData()->pr;
    data.repo = cachedRepoIdentity_;
    data.customFields = cachedCustomFieldValues_;
    setCurrentData(data);
    record(QStringLiteral("statusline.provider.update_applied"), providerAttributes());
}

void StatusLineMonitor::handleProviderAttention(const PaneAttentionEvent& event)
{
    SpanAttributes attributes = paneAttributes();
    attributes.insert(QStringLiteral("source"), PaneAttentionEvent::rawValue(event.source()));
    attributes.insert(QStringLiteral("reason"), event.reason());
    record(QStringLiteral("statusline.attention.received"), attributes);
    reportClaudeHookAttention(event);
}

// --- start and stop -------------------------------------------------------------------------

void StatusLineMonitor::start()
{
    // Started once; a later call, or one after stop(), does nothing.
    if (started_ || stopped_)
        return;
    started_ = true;
    if (isClaude()) {
        startClaude();
    } else {
        record(QStringLiteral("statusline.provider.started"), providerAttributes());
        if (agnosticProvider_)
            agnosticProvider_->start();
    }
    if (workingDirectory_)
        subscribeToPullRequests();
}

void StatusLineMonitor::startClaude()
{
    if (!hasRuntimeFiles())
        return;
    writeSettingsFile();
    record(QStringLiteral("statusline.monitor.started"), paneAttributes());
    PaneRuntimeFiles::createEmpty(filePath_);
    PaneRuntimeFiles::createEmpty(hookLogFilePath_);
    writeHookLogScript();

    const QPointer<StatusLineMonitor> weak(this);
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

    if (workingDirectory_) {
        startDetached(refreshGitStats(weak, false));
        startRepoIdentityFetch(*workingDirectory_);
        gitDiffTimer_ = new QTimer(this);
        gitDiffTimer_->setInterval(gitRefreshInterval_);
        gitDiffTimer_->setTimerType(Qt::CoarseTimer);
        connect(gitDiffTimer_, &QTimer::timeout, this, [weak] {
            if (weak)
                startDetached(refreshGitStats(weak, true));
        });
        gitDiffTimer_->start();
    }

    stopAttentionWatcher();
    PaneRuntimeFiles::createEmpty(attentionSignalFilePath_);
    attentionWatcher_ = makeFileWatcher(attentionSignalFilePath_, QStringLiteral("attention"), false,
                                        [weak](FileSystemEventWatcher::Event) {
                                            if (weak)
                                                weak->handleAttentionSignal();
                                        });
    attentionWatcher_->start();
}

void StatusLineMonitor::stop()
{
    if (stopped_)
        return;
    stopped_ = true;

    if (statusWatcher_)
        std::exchange(statusWatcher_, nullptr)->cancel();
    if (hookLogWatcher_)
        std::exchange(hookLogWatcher_, nullptr)->cancel();
    stopTimer(gitDiffTimer_);
    customFieldScheduler_->stop();
    cachedCustomFieldValues_.clear();
    record(QStringLiteral("statusline.monitor.stopped"), paneAttributes());
    stopAttentionWatcher();
    stopTimer(pendingStopWork_);
    stopTimer(subagentSuppressionWork_);
    if (agnosticProvider_)
        agnosticProvider_->stop();
    if (!isClaude())
        record(QStringLiteral("statusline.provider.stopped"), providerAttributes());
    // The provider may still be finishing a run that holds it weakly.
    agnosticProvider_.reset();
    cursorAttentionWatcher_ = nullptr;
    setCursorLifecycle(CursorLifecycle::Unknown);
    pullRequests_->unsubscribe(paneID_);
    lastKnownPRState_.reset();
    lastKnownPRNumber_.reset();
    hasFiredResolutionNotification_ = false;

    for (const QString* path : {&filePath_, &settingsFilePath_, &attentionSignalFilePath_, &hookLogFilePath_,
                                &hookLogScriptFilePath_, &codexHookRecordFilePath_, &codexHookScriptFilePath_})
        PaneRuntimeFiles::remove(*path);
}

void StatusLineMonitor::writeCodexHookScript()
{
    if (!hasRuntimeFiles())
        return;
    CodexHookScript::install(codexHookScriptFilePath_, codexHookRecordFilePath_);
}

void StatusLineMonitor::stopAttentionWatcher()
{
    stopTimer(attentionDebounceWork_);
    if (attentionWatcher_)
        std::exchange(attentionWatcher_, nullptr)->cancel();
    lastAttentionPayloadFingerprint_.reset();
}

std::unique_ptr<FileSystemEventWatcher> StatusLineMonitor::makeFileWatcher(const QString& path, const QString& role,
                                                                           bool followsReplacement,
                                                                           FileSystemEventWatcher::EventCallback onEvent)
{
    const QPointer<StatusLineMonitor> weak(this);
    auto onStateChange = [weak, role](FileSystemEventWatcher::StateChange change) {
        if (!weak)
            return;
        SpanAttributes attributes = weak->paneAttributes();
        attributes.insert(QStringLiteral("watcher.role"), role);
        using Kind = FileSystemEventWatcher::StateChange::Kind;
        switch (change.kind) {
        case Kind::Started:
            attributes.insert(QStringLiteral("result"), QStringLiteral("started"));
            break;
        case Kind::Recovered:
            attributes.insert(QStringLiteral("result"), QStringLiteral("recovered"));
            break;
        case Kind::Stopped:
            attributes.insert(QStringLiteral("result"), QStringLiteral("stopped"));
            break;
        case Kind::WaitingForFile:
            attributes.insert(QStringLiteral("result"), QStringLiteral("waiting"));
            attributes.insert(QStringLiteral("errno"), QString::number(change.errorNumber));
            break;
        }
        record(QStringLiteral("statusline.watcher.lifecycle"), attributes);
    };
    return std::make_unique<FileSystemEventWatcher>(
        path, FileSystemEventWatcher::ContentEvents(FileSystemEventWatcher::ContentEvent::Write)
                  | FileSystemEventWatcher::ContentEvent::Extend,
        followsReplacement, std::chrono::milliseconds(100), std::move(onEvent), std::move(onStateChange));
}

// --- git line counts and repository identity ------------------------------------------------

QCoro::Task<void> StatusLineMonitor::refreshGitStats(QPointer<StatusLineMonitor> self, bool checkFreshness)
{
    if (!self || !self->workingDirectory_)
        co_return;
    QCoro::Task<std::optional<GitDiffStats::LineCounts>> run = GitDiffStats::compute(*self->workingDirectory_);
    const std::optional<GitDiffStats::LineCounts> counts = co_await std::move(run);
    if (!self)
        co_return;
    if (counts)
        self->setCachedGitStats({counts->added, counts->removed});
    if (checkFreshness)
        self->checkPayloadFreshness();
}

void StatusLineMonitor::setCachedGitStats(GitLineCounts counts)
{
    cachedGitStats_ = counts;
    emit cachedGitStatsChanged();
}

void StatusLineMonitor::startRepoIdentityFetch(const QString& cwd)
{
    startDetached(fetchRepoIdentityInto(QPointer(this), cwd));
}

QCoro::Task<void> StatusLineMonitor::fetchRepoIdentityInto(QPointer<StatusLineMonitor> self, QString cwd)
{
    QCoro::Task<std::optional<RepoIdentity>> fetch = GitRepositoryProbes::fetchOriginRepoIdentity(std::move(cwd));
    const std::optional<RepoIdentity> identity = co_await std::move(fetch);
    if (!self || !identity)
        co_return;
    self->cachedRepoIdentity_ = identity;
    emit self->cachedRepoIdentityChanged();
}

// --- pull requests --------------------------------------------------------------------------

void StatusLineMonitor::subscribeToPullRequests()
{
    PullRequestTracker::Subscription subscription;
    subscription.paneID = paneID_;
    subscription.workingDirectory = *workingDirectory_;
    subscription.isActive = true;
    subscription.paneName = paneName_;
    subscription.tabID = tabID_;
    subscription.tabName = tabName_;
    const QPointer<StatusLineMonitor> weak(this);
    pullRequests_->subscribe(subscription, [weak](const std::optional<PullRequest>& pr) {
        if (weak)
            weak->handlePRData(pr);
    });
}

void StatusLineMonitor::handlePRData(const std::optional<PullRequest>& pr)
{
    StatusLineData data = currentData().value_or(StatusLineData());
    data.pr = pr;
    setCurrentData(data);
    checkForPRResolutionTransition(pr);
}

void StatusLineMonitor::checkForPRResolutionTransition(const std::optional<PullRequest>& pr)
{
    // A gap keeps what was known, so the next delivery is compared with the state before it.
    if (!pr)
        return;
    const QString newState = pr->state.toLower();
    const bool resolved = isResolved(newState);

    // Another number on the branch is another pull request: it starts from its own state and
    // is never the old one reopened or resolved.
    if (lastKnownPRNumber_ && *lastKnownPRNumber_ != pr->number) {
        lastKnownPRNumber_ = pr->number;
        lastKnownPRState_ = newState;
        hasFiredResolutionNotification_ = false;
        return;
    }
    lastKnownPRNumber_ = pr->number;

    const std::optional<QString> previous = lastKnownPRState_;
    if (previous && isResolved(*previous) && !resolved) {
        hasFiredResolutionNotification_ = false;
        reportPRReopened();
    } else if (resolved && previous && *previous != newState) {
        SpanAttributes attributes = paneAttributes();
        attributes.insert(QStringLiteral("old_state"), *previous);
        attributes.insert(QStringLiteral("new_state"), newState);
        record(QStringLiteral("statusline.pr_transition"), attributes);
    }
    if (!previous || *previous != newState)
        hasFiredResolutionNotification_ = false;
    if (resolved && !hasFiredResolutionNotification_ && previous && *previous != newState) {
        hasFiredResolutionNotification_ = true;
        if (newState == QLatin1String("merged")) {
            reportPRMerged(pr->number, pr->title);
        } else {
            reportPRClosed(pr->number, pr->title);
        }
    }
    lastKnownPRState_ = newState;
}

} // namespace zenquil
