#include "Services/StatusMonitor/StatusLineMonitor.h"

#include "Platform/Git/GitRepositoryProbes.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Support/Async.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "Workspace/WorkspaceServices.h"

#include <QCoreApplication>
#include <QDir>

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
{
    paneName_ = parameters.paneName.isEmpty() ? Uuid::format(paneID_).left(8) : parameters.paneName;
    const QString folder =
        dependencies.runtimeFolder.isEmpty() ? PrivateRuntimeFolder::path() : dependencies.runtimeFolder;
    // A relative path would put the files in whatever folder the application runs in.
    if (QDir::isAbsolutePath(folder))
        runtimeFolder_ = folder;

    if (workingDirectory_) {
        StatusProviderContext context;
        context.paneID = paneID_;
        context.paneName = paneName_;
        context.tabID = tabID_;
        context.tabName = tabName_;
        context.workingDirectory = *workingDirectory_;
        context.harness = harness_;
        context.processStartTime = parameters.processStartTime;
        context.runtimeFolder = runtimeFolder_;
        context.opencodePort = parameters.opencodePort;
        context.paneProcessID = parameters.paneProcessID;
        context.paneProcessStarted = parameters.paneProcessStarted;
        context.opencodeSessionID = parameters.opencodeSessionID;
        context.opencodeEnvironment = parameters.opencodeEnvironment;
        context.gitRefreshInterval = dependencies.gitRefreshInterval;
        context.pullRequestTrackingEnabled = dependencies.pullRequestTrackingEnabled;
        providerContext_ = std::move(context);
        buildProvider(dependencies.providers);
    }

    CustomFieldScheduler::Pane pane{paneID_, paneName_, tabID_, tabName_, harness_, workingDirectory_,
                                    customFieldEnvironment_};
    customFieldScheduler_ = std::make_unique<CustomFieldScheduler>(*this, std::move(pane), cachedCustomFieldValues_,
                                                                   std::move(dependencies.customFields));
}

StatusLineMonitor::~StatusLineMonitor() = default;

bool StatusLineMonitor::needsRuntimeFiles(Harness harness)
{
    return StatusProviderRegistry::standard().needsRuntimeFiles(harness);
}

QString StatusLineMonitor::runtimeFilePath(PaneRuntimeFiles::Kind kind) const
{
    return PaneRuntimeFiles::path(runtimeFolder_, paneID_, kind);
}

QStringList StatusLineMonitor::runtimeFilePaths() const
{
    QStringList paths;
    for (PaneRuntimeFiles::Kind kind : PaneRuntimeFiles::allKinds())
        paths << runtimeFilePath(kind);
    return paths;
}

SpanAttributes StatusLineMonitor::paneAttributes() const
{
    return StatusProviderContext::paneSpanAttributes(paneName_, paneID_, tabID_, tabName_);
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
    provider_ = std::move(built->provider);

    const QPointer<StatusLineMonitor> weak(this);
    provider_->onUpdate = [weak](const StatusLineData& snapshot) {
        if (weak)
            weak->applyProviderSnapshot(snapshot);
    };
    provider_->onAttention = [weak](const PaneAttentionEvent& event) {
        onMonitorLater(weak, [event](StatusLineMonitor& monitor) { monitor.handleProviderAttention(event); });
    };
}

StatusProviderHooks StatusLineMonitor::makeProviderHooks()
{
    const QPointer<StatusLineMonitor> weak(this);
    StatusProviderHooks hooks;
    hooks.onEvent = [weak](const PaneToolEvent& event) {
        onMonitorLater(weak, [event](StatusLineMonitor& monitor) {
            monitor.recordEventArrival(event);
            monitor.handleToolEvent(event);
        });
    };
    hooks.onEventNow = [weak](const PaneToolEvent& event) {
        if (weak)
            weak->handleToolEvent(event);
    };
    return hooks;
}

void StatusLineMonitor::recordEventArrival(const PaneToolEvent& event) const
{
    const QString prefix = QStringLiteral("statusline.") + harnessRawValue(event.tool);
    if (event.kind == PaneToolEvent::Kind::TurnEnded) {
        record(prefix + QStringLiteral(".stop.received"), paneAttributes());
    } else if (event.kind == PaneToolEvent::Kind::SessionBound) {
        SpanAttributes attributes = paneAttributes();
        attributes.insert(QStringLiteral("session_id_prefix"), event.sessionID.left(12));
        record(prefix + QStringLiteral(".session.bound.received"), attributes);
    }
}

void StatusLineMonitor::handleToolEvent(const PaneToolEvent& event)
{
    switch (event.kind) {
    case PaneToolEvent::Kind::Attention:
        if (event.attention)
            handleProviderAttention(*event.attention);
        return;
    case PaneToolEvent::Kind::TurnEnded:
    case PaneToolEvent::Kind::PermissionReplied:
        // Not after stop(): the pane is letting go of this monitor.
        if (stopped_)
            return;
        break;
    case PaneToolEvent::Kind::ActivityChanged:
    case PaneToolEvent::Kind::SessionBound:
    case PaneToolEvent::Kind::PortRaceLost:
        break;
    }
    reportToolEvent(event);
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
    if (!provider_ || !provider_->tracesItself())
        record(QStringLiteral("statusline.provider.update_applied"), providerAttributes());
}

void StatusLineMonitor::handleProviderAttention(const PaneAttentionEvent& event)
{
    SpanAttributes attributes = paneAttributes();
    attributes.insert(QStringLiteral("source"), PaneAttentionEvent::rawValue(event.source()));
    attributes.insert(QStringLiteral("reason"), event.reason());
    record(QStringLiteral("statusline.attention.received"), attributes);
    reportToolEvent(PaneToolEvent::attentionRaised(harness_, event));
}

// --- start and stop -------------------------------------------------------------------------

void StatusLineMonitor::start()
{
    // Started once; a later call, or one after stop(), does nothing.
    if (started_ || stopped_)
        return;
    started_ = true;
    const bool traced = provider_ && provider_->tracesItself();
    if (!traced)
        record(QStringLiteral("statusline.provider.started"), providerAttributes());
    if (provider_)
        provider_->start();
    if (provider_ && provider_->showsRepository() && workingDirectory_)
        startRepoIdentityFetch(*workingDirectory_);
    if (workingDirectory_)
        subscribeToPullRequests();
}

void StatusLineMonitor::stop()
{
    if (stopped_)
        return;
    stopped_ = true;

    customFieldScheduler_->stop();
    cachedCustomFieldValues_.clear();
    const bool traced = provider_ && provider_->tracesItself();
    if (!traced)
        record(QStringLiteral("statusline.monitor.stopped"), paneAttributes());
    if (provider_)
        provider_->stop();
    if (!traced)
        record(QStringLiteral("statusline.provider.stopped"), providerAttributes());
    // The provider may still be finishing a run that holds it weakly.
    provider_.reset();
    // What the provider last said of the agent's turn ends with it.
    setActivity(harness_, PaneToolEvent::Activity::Unknown);
    pullRequests_->unsubscribe(paneID_);
    lastKnownPRState_.reset();
    lastKnownPRNumber_.reset();
    hasFiredResolutionNotification_ = false;

    for (const QString& path : runtimeFilePaths())
        PaneRuntimeFiles::remove(path);
}

void StatusLineMonitor::configureAttentionWatcher(bool enabled)
{
    if (provider_ && !stopped_)
        provider_->configureAttentionWatcher(enabled);
}

PaneLaunchFiles StatusLineMonitor::prepareLaunch()
{
    if (!provider_ || stopped_)
        return {};
    return provider_->prepareLaunch();
}

void StatusLineMonitor::refreshLaunchFiles()
{
    if (provider_ && !stopped_)
        provider_->refreshLaunchFiles();
}

// --- repository identity ------------------------------------------------------------------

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
