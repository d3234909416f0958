/*
 * Looks for restored worktree panes whose pull request was merged or closed and posts a
 * notification for each one found. run gathers candidate panes from the workspace, branchFacts
 * turns a pane's folder into a GitHub owner, repository and branch, and the tracker gets the
 * resulting branches in one call. The workspace may change or vanish at any co_await, so run holds
 * it through a QPointer and compares the answers with the live tabs before it posts anything. A
 * lookup that fails drops its pane from the query, and an exception ends the check quietly.
 */
#include "Services/Session/ResolvedPullRequestCheck.h"

#include "Workspace/AppState.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Settings/NotificationConfig.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/CancelToken.h"

#include <QPointer>

#include <vector>

namespace zenquil {

namespace {

// Shared ownership keeps the pane and its tab valid across the awaits even when the user closes
// them meanwhile. A live pointer here is therefore no proof that the pane is still shown;
// stillInWorkspace answers that.
struct Candidate {
    std::shared_ptr<Pane> pane;
    std::shared_ptr<Tab> tab;
};

// The three timeouts get the same probeTimeout, so a lookup is bounded alike whichever kind the
// runner takes its command for.
GitCommandRunner probeRunner(const QString& folder, const ResolvedPullRequestCheck::Options& options)
{
    GitCommandRunner::Options o;
    o.gitPath = options.gitPath;
    o.shortTimeout = options.probeTimeout;
    o.fetchTimeout = options.probeTimeout;
    o.worktreeChangeTimeout = options.probeTimeout;
    o.tracing = options.tracing;
    return GitCommandRunner(folder, o);
}

// git's trimmed output; nothing when it is empty, not UTF-8, or git failed or ran out of time.
QCoro::Task<std::optional<QString>> checkGitLine(GitCommandRunner runner, QStringList arguments, CancelToken token)
{
    try {
        const QString output = (co_await runner.runGitOutput(std::move(arguments), token)).trimmed();
        // git ends its line with a newline, which would otherwise become part of the branch name
        // or the URL; the trimming above removes it.
        if (output.isEmpty())
            co_return std::nullopt;
        co_return output;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Completes the given pane and tab fields with owner, repository and branch, or gives nothing when
// one of them cannot be found. The parameters are taken by value because the coroutine outlives
// the loop pass that starts it: references to that pass's locals would dangle after the first
// suspension.
QCoro::Task<std::optional<PullRequestTracker::BranchInfo>> branchFacts(PullRequestTracker::BranchInfo info,
                                                                        QString folder,
                                                                        ResolvedPullRequestCheck::Options options)
{
    const GitCommandRunner runner = probeRunner(folder, options);
    CancelToken remoteToken;
    // Both lookups start at once.
    QCoro::Task<std::optional<QString>> branchTask =
        checkGitLine(runner, {QStringLiteral("-C"), folder, QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                         QStringLiteral("HEAD")},
                CancelToken{});
    QCoro::Task<std::optional<QString>> remoteTask =
        checkGitLine(runner, {QStringLiteral("-C"), folder, QStringLiteral("remote"), QStringLiteral("get-url"),
                         QStringLiteral("origin")},
                remoteToken);

    const std::optional<QString> branch = co_await std::move(branchTask);
    // With a detached head, rev-parse prints the word "HEAD" instead of a branch name, so there is
    // no branch to ask about.
    if (!branch || *branch == QStringLiteral("HEAD")) {
        // The remote is of no use without a branch. The cancelled lookup is still awaited, so it
        // has wound up before this coroutine ends.
        remoteToken.cancel();
        (void)co_await std::move(remoteTask);
        co_return std::nullopt;
    }
    const std::optional<QString> remote = co_await std::move(remoteTask);
    if (!remote)
        co_return std::nullopt;
    const std::optional<ResolvedPullRequestCheck::RepoIdentity> identity =
        ResolvedPullRequestCheck::parseRepoIdentity(*remote);
    // Only github.com is asked: another host's repository would be answered for a namesake.
    if (!identity || identity->host.compare(QStringLiteral("github.com"), Qt::CaseInsensitive) != 0)
        co_return std::nullopt;
    info.owner = identity->owner;
    info.repo = identity->name;
    info.branch = *branch;
    co_return info;
}

// Compares the objects and not just their ids, so a pane or tab created anew under the same id
// does not count as the one that was asked about. A tab that is gone gives null, which differs
// from the candidate's tab and ends the test before the pane is looked up.
bool stillInWorkspace(const AppState& appState, const Candidate& candidate)
{
    const std::shared_ptr<Tab> tab = appState.tab(candidate.tab->id());
    return tab == candidate.tab && tab->pane(candidate.pane->id()) == candidate.pane;
}

} // namespace

std::optional<ResolvedPullRequestCheck::RepoIdentity> ResolvedPullRequestCheck::parseRepoIdentity(const QString& url)
{
    return zenquil::parseRepoIdentity(url);
}

QCoro::Task<void> ResolvedPullRequestCheck::run(AppState& appState)
{
    return run(appState, Options{});
}

// The options live in the coroutine's frame for the whole check. The workspace reference is good
// only until the first suspension; after that the QPointer has to be used, and tested, instead.
QCoro::Task<void> ResolvedPullRequestCheck::run(AppState& appStateRef, Options options)
{
    const QPointer<AppState> appState(&appStateRef);
    try {
        // Only a stored "false" stops the check. A setting that could not be read compares unequal
        // and lets it go on.
        if (SettingsPersistence::readPRTrackingEnabled() == std::optional<bool>(false))
            co_return;
        // Here too a missing configuration lets the check go on, and one of the two switches being
        // on is enough.
        if (const std::optional<NotificationConfig> config = SettingsPersistence::readNotificationConfig()) {
            if (!config->isPRMergedNotificationsEnabled && !config->isPRClosedNotificationsEnabled)
                co_return;
        }

        // The list is complete before the first co_await, so the workspace needs no test for null
        // up to here.
        std::vector<Candidate> candidates;
        for (const std::shared_ptr<Tab>& tab : appState->tabs()) {
            for (const std::shared_ptr<Pane>& pane : tab->panes()) {
                // Panes marked merged or closed are left out, which keeps a later start from
                // announcing the same pull request again.
                if (!pane->isMerged() && !pane->isClosed() && pane->worktreeDirectory())
                    candidates.push_back({pane, tab});
            }
        }
        if (candidates.empty())
            co_return;

        // Every lookup of every candidate runs at once; then each is awaited.
        std::vector<QCoro::Task<std::optional<PullRequestTracker::BranchInfo>>> lookups;
        // A QCoro task starts running when it is created, so this loop launches the lookups and
        // the next one merely collects them.
        for (const Candidate& c : candidates) {
            const std::optional<QString>& folder = c.pane->worktreeDirectory();
            if (!folder)
                continue;
            PullRequestTracker::BranchInfo info;
            info.paneID = c.pane->id();
            info.paneName = c.pane->name();
            info.tabID = c.tab->id();
            info.tabName = c.tab->name();
            lookups.push_back(branchFacts(info, *folder, options));
        }
        QList<PullRequestTracker::BranchInfo> branches;
        // Awaiting in list order is harmless: a result carries its own pane id, and a slow folder
        // does not keep the later ones from running.
        for (auto& lookup : lookups) {
            if (std::optional<PullRequestTracker::BranchInfo> info = co_await std::move(lookup))
                branches << *info;
        }
        // The workspace may have gone during the lookups; the query would then have nobody to
        // report to.
        if (branches.isEmpty() || !appState)
            co_return;

        TracingService& tracing = options.tracing ? *options.tracing : TracingService::shared();
        // The count is that of the candidates, not of the branches sent: with five candidates of
        // which two resolve to a GitHub branch, it reads 5.
        const std::shared_ptr<SpanHandle> span = tracing.startSpan(
            QStringLiteral("session.pr_check"),
            {{QStringLiteral("panes_checked"), QString::number(qsizetype(candidates.size()))}});
        // The local shared pointer keeps the tracker alive while its query is awaited.
        const std::shared_ptr<PullRequestTracker> tracker =
            options.tracker ? options.tracker : WorkspaceServices::pullRequests();
        const QList<std::pair<QUuid, PullRequest>> results =
            co_await tracker->checkBranchesForResolvedPRs(branches, span);

        int merged = 0;
        int closed = 0;
        // The query was another suspension, so the workspace is tested again. When it is gone, the
        // span below still ends, with both counts at 0.
        if (appState) {
            for (const auto& [paneID, pullRequest] : results) {
                const auto found = std::find_if(candidates.cbegin(), candidates.cend(),
                                                [&](const Candidate& c) { return c.pane->id() == paneID; });
                // A pane closed while the query ran gets no notification.
                if (found == candidates.cend() || !stillInWorkspace(*appState, *found))
                    continue;
                // Lower case makes "MERGED" and "merged" equal. Any other state, such as "open",
                // posts nothing and is not counted.
                const QString state = pullRequest.state.toLower();
                if (state == QStringLiteral("merged")) {
                    appState->addPRMergedNotification(paneID, found->pane->name(), found->tab->id(), found->tab->name(),
                                                      pullRequest.number, pullRequest.title);
                    ++merged;
                } else if (state == QStringLiteral("closed")) {
                    appState->addPRClosedNotification(paneID, found->pane->name(), found->tab->id(), found->tab->name(),
                                                      pullRequest.number, pullRequest.title);
                    ++closed;
                }
            }
        }
        tracing.end(span, {
                              {QStringLiteral("merged_count"), QString::number(merged)},
                              {QStringLiteral("closed_count"), QString::number(closed)},
                          });
    } catch (...) {
        // Start-up goes on whatever happened here.
    }
}

} // namespace zenquil
