#pragma once

#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Claude/ClaudeAttentionFileFollower.h"
#include "Services/StatusMonitor/Claude/ClaudeHookFilesWriter.h"
#include "Services/StatusMonitor/Claude/ClaudeHookLogTurnTracker.h"
#include "Services/StatusMonitor/Claude/ClaudeStatusFileFollower.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Workspace/PaneToolEvent.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace zenquil {

// The status of one pane running Claude Code. The pane's settings file points Claude Code's
// status line at a file of ours and its hooks at a log and an attention file; this provider
// writes those files, follows the three the agent writes and counts the folder's changed lines.
// Snapshots carry the decoded status with the line counts and the folder's name enforced;
// turns and stops go to onEvent. GUI thread only.
class ClaudeStatusProvider final : public QObject, public StatusLineDataProvider {
    Q_OBJECT
public:
    using GitLineCounts = ClaudeStatusFileFollower::LineCounts;

    // onEvent is called on the GUI thread with the pane's activity changes and turn ends.
    ClaudeStatusProvider(const StatusProviderContext& context, std::function<void(const PaneToolEvent&)> onEvent);
    ~ClaudeStatusProvider() override;

    // Writes the settings and the script, makes the empty files and starts following them.
    void start() override;
    // Ends every watcher and timer and deletes the pane's files. A second stop does nothing.
    void stop() override;
    // The settings file, passed after "--settings".
    PaneLaunchFiles prepareLaunch() override;
    // Claude Code's settings for this pane, built from the tracking setting as it is now.
    void refreshLaunchFiles() override;
    bool tracesItself() const override { return true; }
    bool showsRepository() const override { return true; }

    const ClaudeHookFilesWriter& files() const { return files_; }
    ClaudeHookLogTurnTracker& turns() { return turns_; }

    GitLineCounts cachedGitStats() const { return cachedGitStats_; }
    bool isGitRefreshScheduled() const { return gitRefreshTimer_.isActive(); }

signals:
    void cachedGitStatsChanged();

private:
    void writeSettings();
    static QCoro::Task<void> refreshGitStats(QPointer<ClaudeStatusProvider> self, bool checkFreshness);

    SpanAttributes paneAttributes_;
    QString workingDirectory_;
    std::function<bool()> pullRequestTrackingEnabled_;
    ClaudeHookFilesWriter files_;
    ClaudeStatusFileFollower status_;
    ClaudeHookLogTurnTracker turns_;
    ClaudeAttentionFileFollower attention_;
    QTimer gitRefreshTimer_;
    GitLineCounts cachedGitStats_{0, 0};
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace zenquil
