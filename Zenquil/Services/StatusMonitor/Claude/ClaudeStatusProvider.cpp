/*
 * Runs the parts behind one pane's status: the files writer, three followers and a repeating count
 * of changed lines. Decoded documents go to onUpdate, attention events to onAttention and turn
 * events to the onEvent given at construction. Each count runs as a coroutine and is stored in
 * status_ for later documents. start() takes effect once, and nothing restarts after stop().
 */
#include "Services/StatusMonitor/Claude/ClaudeStatusProvider.h"

#include "Platform/Process/GitDiffStats.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"

namespace zenquil {

// The three followers take their paths from files_, so files_ has to stay declared before them.
ClaudeStatusProvider::ClaudeStatusProvider(const StatusProviderContext& context,
                                           std::function<void(const PaneToolEvent&)> onEvent)
    : paneAttributes_(context.paneAttributes())
    , workingDirectory_(context.workingDirectory)
    , pullRequestTrackingEnabled_(context.pullRequestTrackingEnabled)
    , files_(context.runtimeFolder, context.paneID)
    , status_(files_.statusFilePath(), context.workingDirectory, paneAttributes_,
              [this](const StatusLineData& data) {
                  // Looked up at each document, so onUpdate can be set or changed after
                  // construction.
                  if (onUpdate)
                      onUpdate(data);
              })
    , turns_(files_.hookLogFilePath(), paneAttributes_, std::move(onEvent))
    , attention_(files_.attentionFilePath(), paneAttributes_,
                 [this](const PaneAttentionEvent& event) {
                     if (onAttention)
                         onAttention(event);
                 })
{
    gitRefreshTimer_.setInterval(context.gitRefreshInterval);
    gitRefreshTimer_.setTimerType(Qt::CoarseTimer);
    connect(&gitRefreshTimer_, &QTimer::timeout, this,
            [this] { startDetached(refreshGitStats(QPointer<ClaudeStatusProvider>(this), true)); });
}

// Dropping the provider stops nothing: the monitor calls stop() first.
ClaudeStatusProvider::~ClaudeStatusProvider() = default;

PaneLaunchFiles ClaudeStatusProvider::prepareLaunch()
{
    // start() writes the settings; the launch only names them.
    PaneLaunchFiles files;
    files.commandFile = files_.settingsFilePath();
    return files;
}

void ClaudeStatusProvider::start()
{
    if (started_ || stopped_ || !files_.hasRuntimeFiles())
        return;
    started_ = true;
    writeSettings();
    TracingService::shared().record(QStringLiteral("statusline.monitor.started"), paneAttributes_);
    // The files are made before the followers start, so that the watches need not wait for them to
    // appear.
    files_.createEmptyReadFiles();
    files_.writeHookLogScript();
    status_.start();
    turns_.start();
    // Counts at once instead of waiting a full timer interval, without a freshness check because
    // the watch has only just begun.
    startDetached(refreshGitStats(QPointer<ClaudeStatusProvider>(this), false));
    gitRefreshTimer_.start();
    attention_.start();
}

void ClaudeStatusProvider::stop()
{
    if (stopped_)
        return;
    // Set first, so a count still under way finds it when it resumes and gives up.
    stopped_ = true;
    status_.stop();
    turns_.stop();
    gitRefreshTimer_.stop();
    TracingService::shared().record(QStringLiteral("statusline.monitor.stopped"), paneAttributes_);
    attention_.stop();
    // Comes after the watches have ended, so the removal is not taken for a change to follow.
    files_.removeAll();
}

void ClaudeStatusProvider::refreshLaunchFiles()
{
    writeSettings();
}

// Without a tracking callback, tracking counts as on. After stop() nothing is written, since that
// would bring back a removed file.
void ClaudeStatusProvider::writeSettings()
{
    if (stopped_)
        return;
    // Tracking on hides Claude Code's own pull-request status: the pane shows ours.
    files_.writeSettings(!pullRequestTrackingEnabled_ || pullRequestTrackingEnabled_());
}

// Static with a guarded pointer, because the provider may be deleted while the count runs and a
// plain this would then dangle.
QCoro::Task<void> ClaudeStatusProvider::refreshGitStats(QPointer<ClaudeStatusProvider> self, bool checkFreshness)
{
    if (!self)
        co_return;
    QCoro::Task<std::optional<GitDiffStats::LineCounts>> run = GitDiffStats::compute(self->workingDirectory_);
    const std::optional<GitDiffStats::LineCounts> counts = co_await std::move(run);
    if (!self || self->stopped_)
        co_return;
    // A failed count keeps the previous numbers and emits nothing.
    if (counts) {
        self->cachedGitStats_ = {counts->added, counts->removed};
        // Stored before the freshness check below, so a document recovered there already carries
        // the new counts.
        self->status_.setLineCounts(self->cachedGitStats_);
        emit self->cachedGitStatsChanged();
    }
    // A slot on the signal may have deleted the provider, so the pointer is tested again.
    if (self && checkFreshness)
        self->status_.checkFreshness();
}

} // namespace zenquil
