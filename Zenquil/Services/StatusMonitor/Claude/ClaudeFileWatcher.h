#pragma once

#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"

#include <QString>

#include <memory>

namespace zenquil {

// The watcher of one of the pane's Claude files: writes and extensions are content changes,
// a missing file is retried every 100 ms, a replaced file is followed, and its lifecycle is
// recorded as "statusline.watcher.lifecycle" with the file's role.
class ClaudeFileWatcher {
public:
    ClaudeFileWatcher() = delete;

    static std::unique_ptr<FileSystemEventWatcher> make(const QString& path, const QString& role,
                                                        const SpanAttributes& paneAttributes,
                                                        FileSystemEventWatcher::EventCallback onEvent);
};

} // namespace zenquil
