#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace zenquil {

// The per-pane files in the private runtime folder that the agents write and we read. None
// of these follows a link at the path: a link planted there is removed, never written through.
class PaneRuntimeFiles {
public:
    PaneRuntimeFiles() = delete;

    // Every per-pane file any provider writes; a monitor removes them all on stop, so a file
    // left by an earlier monitor of the pane (of another tool) goes too.
    enum class Kind {
        StatusPayload,
        ClaudeSettings,
        ClaudeAttention,
        ClaudeHookLog,
        ClaudeHookLogScript,
        CodexSessionRecord,
        CodexHookScript,
    };
    static QList<Kind> allKinds();
    // The pane's file of the kind in the folder (which ends in "/"); empty when the folder
    // is not absolute.
    static QString path(const QString& folder, const QUuid& paneID, Kind kind);

    // Replaces whatever is at the path by a new empty file of the mode (created with O_EXCL).
    // Relative paths are refused. False on any failure, with errno's text in error.
    static bool createEmpty(const QString& path, unsigned mode = 0600, QString* error = nullptr);
    // Removes the file (or a link itself); false when nothing could be removed.
    static bool remove(const QString& path);
};

} // namespace zenquil
