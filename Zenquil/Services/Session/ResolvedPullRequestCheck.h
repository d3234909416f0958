#pragma once

#include "Platform/Git/RepoIdentity.h"
#include "Workspace/PullRequestTracker.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zenquil {

class AppState;
class TracingService;

// The one check after the session restore for pull requests that were merged or closed while
// the application was not running: every restored pane in a worktree of its own that is not
// yet marked gets its branch and its "origin" repository looked up with git (each lookup
// bounded, none when it runs out of time), all of them are asked about in one batched query,
// and each merged or closed answer becomes the same notification, flag and banner as a live
// transition. Gated by "pr-tracking-settings.json" and the pull-request switches of
// "notification-settings.json", read from disk. Remote URLs are never recorded or logged.
// GUI thread; never throws.
class ResolvedPullRequestCheck {
public:
    struct Options {
        QString gitPath = QStringLiteral("/usr/bin/git");
        // Each git lookup; past it the lookup gives nothing.
        std::chrono::milliseconds probeTimeout{10000};
        // Where the check and its git runs are recorded; null: TracingService::shared().
        TracingService* tracing = nullptr;
        // Null: WorkspaceServices::pullRequests().
        std::shared_ptr<PullRequestTracker> tracker;
    };

    using RepoIdentity = zenquil::RepoIdentity;

    ResolvedPullRequestCheck() = delete;

    static QCoro::Task<void> run(AppState& appState);
    static QCoro::Task<void> run(AppState& appState, Options options);

    // The one remote-URL rule of the application (Platform/Git/RepoIdentity.h).
    static std::optional<RepoIdentity> parseRepoIdentity(const QString& url);
};

} // namespace zenquil
