#pragma once

#include "Models/StatusLineData.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/Claude/ClaudePaneFile.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace zenquil {

// Follows the pane's status file, which Claude Code's status command rewrites with each
// status document (also by replacing the file). Each document that decodes is handed on with
// the pane's own facts in place of reported ones: the folder's name as the worktree's, and the
// folder's changed lines as counted here; every disagreement is reported as a violation.
// GUI thread only.
class ClaudeStatusFileFollower final : public QObject {
    Q_OBJECT
public:
    using LineCounts = std::pair<qint64, qint64>; // added, removed

    ClaudeStatusFileFollower(QString path, QString workingDirectory, SpanAttributes paneAttributes,
                             std::function<void(const StatusLineData&)> onDocument);
    ~ClaudeStatusFileFollower() override;

    void start();
    // No document is handed on after it.
    void stop();

    // The folder's line counts the next documents carry.
    void setLineCounts(LineCounts counts) { lineCounts_ = counts; }
    // Reads the file again when it changed since the last document applied (or none was):
    // a missed file event is made up for here.
    void checkFreshness();

private:
    void applyLatest(const QString& reason);
    void enforceWorktreeName(StatusLineData& data) const;
    void enforceLineCounts(StatusLineData& data) const;

    QString path_;
    QString workingDirectory_;
    SpanAttributes paneAttributes_;
    std::function<void(const StatusLineData&)> onDocument_;
    ClaudePaneFile file_;
    LineCounts lineCounts_{0, 0};
    // The status file's modification time (since 1970) when its document was last applied.
    std::optional<std::chrono::nanoseconds> lastAppliedModification_;
    bool stopped_ = false;
};

} // namespace zenquil
