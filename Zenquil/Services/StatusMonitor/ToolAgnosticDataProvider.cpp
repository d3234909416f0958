/*
 * Collects what can be learned about a pane from its folder alone, by running short shell and git
 * commands as coroutines on the GUI thread. start() launches a version probe and a first refresh,
 * then a timer repeats the refresh; each refresh awaits the branch, then the line counts, and
 * passes one combined snapshot to onUpdate. The version probe only stores its result, which the
 * next snapshot picks up. Destroying the provider cancels the token that all its runs share, and
 * each coroutine checks after an await that the provider still exists.
 */
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"

#include "Platform/Process/BoundedProcess.h"
#include "Platform/Process/GitDiffStats.h"
#include "Platform/Process/ShellResolver.h"
#include "Support/Async.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace zenquil {

ToolAgnosticDataProvider::ToolAgnosticDataProvider(QString workingDirectory, QString toolCommand,
                                                   Date processStartTime, QObject* parent)
    : ToolAgnosticDataProvider(std::move(workingDirectory), std::move(toolCommand), processStartTime, Options(),
                               parent)
{
}

ToolAgnosticDataProvider::ToolAgnosticDataProvider(QString workingDirectory, QString toolCommand,
                                                   Date processStartTime, Options options, QObject* parent)
    : QObject(parent)
    , workingDirectory_(std::move(workingDirectory))
    , toolCommand_(std::move(toolCommand))
    , processStartTime_(processStartTime)
    , options_(std::move(options))
{
    // Settled once here, so runShell() can use options_.shell without a test.
    if (options_.shell.isEmpty())
        options_.shell = ShellResolver::posixCommandShell();
}

ToolAgnosticDataProvider::~ToolAgnosticDataProvider()
{
    // The token copies handed to running probes are cancelled with this one. The coroutines
    // themselves resume later and stop at their null check.
    gone_.cancel();
}

void ToolAgnosticDataProvider::start()
{
    // Runs beside the first refresh, not before it, so the first snapshot may still lack the
    // version.
    startDetached(probeVersion(QPointer(this)));
    refreshNow();
    // A second start() probes and refreshes again but keeps the running timer, so refreshes are
    // never scheduled twice.
    if (refreshTimer_)
        return;
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(options_.refreshInterval);
    // A wake-up per interval and nothing in between.
    refreshTimer_->setTimerType(Qt::CoarseTimer);
    const QPointer<ToolAgnosticDataProvider> weak(this);
    connect(refreshTimer_, &QTimer::timeout, this, [weak] {
        if (weak)
            weak->refreshNow();
    });
    refreshTimer_->start();
}

void ToolAgnosticDataProvider::stop()
{
    if (!refreshTimer_)
        return;
    refreshTimer_->stop();
    // Clearing the pointer makes isRefreshScheduled() false and lets a later start() create a new
    // timer.
    delete std::exchange(refreshTimer_, nullptr);
}

void ToolAgnosticDataProvider::refreshNow()
{
    startDetached(refresh(QPointer(this)));
}

// Static with a guarded pointer, because the provider may be destroyed while the coroutine is
// suspended; a plain this would then dangle.
QCoro::Task<void> ToolAgnosticDataProvider::probeVersion(QPointer<ToolAgnosticDataProvider> self)
{
    if (!self)
        co_return;
    // The PATH prefix applies to this one command and puts Homebrew's usual folders first, for an
    // application started with a short PATH. The pipeline's exit status is that of head, so a tool
    // that cannot be found shows up as empty output, not as a failed run.
    const QString line = QStringLiteral("PATH=/opt/homebrew/bin:/usr/local/bin:$PATH ") + self->toolCommand_
        + QStringLiteral(" --version 2>/dev/null | head -1");
    QCoro::Task<std::optional<QString>> run = self->runShell(line);
    const std::optional<QString> output = co_await std::move(run);
    if (!self)
        co_return;
    self->versionFetchedVersion_ = output ? std::optional<QString>(output->trimmed()) : std::nullopt;
}

QCoro::Task<void> ToolAgnosticDataProvider::refresh(QPointer<ToolAgnosticDataProvider> self)
{
    if (!self)
        co_return;
    // Git prints nothing here on a detached HEAD, and runShell() turns empty output into no
    // branch.
    QCoro::Task<std::optional<QString>> branchRun = self->runShell(QStringLiteral("git branch --show-current 2>/dev/null"));
    const std::optional<QString> branchOutput = co_await std::move(branchRun);
    if (!self)
        co_return;
    const std::optional<QString> branch =
        branchOutput ? std::optional<QString>(branchOutput->trimmed()) : std::nullopt;

    GitDiffStats::Options diffOptions;
    diffOptions.timeout = self->options_.probeTimeout;
    diffOptions.killGrace = self->options_.killGrace;
    // Shares the provider's token, so destroying the provider also ends a diff in progress.
    diffOptions.cancel = self->gone_;
    QCoro::Task<std::optional<GitDiffStats::LineCounts>> diffRun =
        GitDiffStats::compute(self->workingDirectory_, diffOptions);
    const std::optional<GitDiffStats::LineCounts> counts = co_await std::move(diffRun);
    if (!self)
        co_return;

    std::optional<std::pair<qint64, qint64>> lines;
    if (counts)
        lines = std::pair{counts->added, counts->removed};
    // Reached even when the branch or the counts failed: the snapshot then goes out without those
    // values.
    const StatusLineData data = snapshot(self->workingDirectory_, branch, lines, self->versionFetchedVersion_,
                                         self->processStartTime_, Date::now());
    if (self->onUpdate)
        self->onUpdate(data);
}

StatusLineData ToolAgnosticDataProvider::snapshot(const QString& workingDirectory,
                                                  const std::optional<QString>& branch,
                                                  const std::optional<std::pair<qint64, qint64>>& lineCounts,
                                                  const std::optional<QString>& version, Date processStartTime,
                                                  Date now)
{
    StatusLineData data;
    StatusLineData::Cost cost;
    // A clock set back counts as no time at all.
    cost.totalDurationMs = std::max(0.0, now.secondsSince(processStartTime)) * 1000.0;
    if (lineCounts) {
        cost.totalLinesAdded = lineCounts->first;
        cost.totalLinesRemoved = lineCounts->second;
    }
    data.cost = cost;
    StatusLineData::Worktree worktree;
    // For "/home/me/app" the name is "app"; a path ending in a slash gives an empty name.
    worktree.name = QFileInfo(workingDirectory).fileName();
    worktree.branch = branch;
    data.worktree = worktree;
    StatusLineData::Workspace workspace;
    workspace.gitWorktree = workingDirectory;
    data.workspace = workspace;
    data.version = version;
    return data;
}

QCoro::Task<std::optional<QString>> ToolAgnosticDataProvider::runShell(QString command) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes git fail at once where it would otherwise ask for credentials on a terminal nobody
    // watches.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));

    BoundedProcess::Request request;
    request.program = options_.shell;
    request.arguments = {QStringLiteral("-c"), std::move(command)};
    // A missing folder is a failed start, never a run somewhere else.
    request.workingDirectory = workingDirectory_.isEmpty() ? QStringLiteral("/nonexistent") : workingDirectory_;
    request.environment = environment;
    request.newSession = true;
    request.timeout = options_.probeTimeout;
    request.killGrace = options_.killGrace;
    // From the await on only the result is used, no member, since the provider may be gone by the
    // time the command ends.
    request.cancel = gone_;
    QCoro::Task<BoundedProcess::Result> run = BoundedProcess::run(std::move(request));
    const BoundedProcess::Result result = co_await std::move(run);
    if (!result.exitedCleanly() || result.standardOutput.isEmpty())
        co_return std::nullopt;
    // Stateless makes a character cut off at the end of the output count as an error instead of
    // being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so hasError() has a meaning only after this
    // line.
    QString text = decoder(result.standardOutput);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return text;
}

} // namespace zenquil
