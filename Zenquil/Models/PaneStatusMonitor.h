#pragma once

#include "Models/Harness.h"
#include "Models/PaneAttentionEvent.h"

#include <QString>

#include <functional>

namespace zenquil {

// One pane's status watcher as the pane sees it: it is started once after the pane has set
// its callbacks and stopped before the pane drops it. The pane owns it alone.
// GUI thread only; callbacks are invoked there.
class PaneStatusMonitor {
public:
    // The Cursor status provider's switch for its attention-file watcher.
    class CursorAttentionWatcher {
    public:
        virtual ~CursorAttentionWatcher() = default;
        // Drops any pending delivery and the current watcher; with enabled (and the provider
        // not stopping) starts a new one on a fresh, empty attention file.
        virtual void configureAttentionWatcher(bool enabled) = 0;
    };

    PaneStatusMonitor() = default;
    virtual ~PaneStatusMonitor() = default;
    PaneStatusMonitor(const PaneStatusMonitor&) = delete;
    PaneStatusMonitor& operator=(const PaneStatusMonitor&) = delete;

    // The tool of the pane the monitor serves, fixed at creation.
    virtual Harness harness() const = 0;
    // Begins watching (status files and hooks or the tool's provider, timers, pull requests).
    virtual void start() = 0;
    // Ends every timer, watcher and provider, deletes the pane's temporary files and clears
    // onOpencodeStopped and onOpencodePermissionReplied.
    virtual void stop() = 0;
    // The tool's provider when it is Cursor's; null for every other provider and for none.
    virtual CursorAttentionWatcher* cursorAttentionWatcher() = 0;

    // Callbacks, absent until the pane sets them. Each may be absent when the monitor wants to
    // call it; the monitor then skips it.
    std::function<void(const PaneAttentionEvent&)> onClaudeHookAttention;
    std::function<void()> onClaudeStopped;
    std::function<void()> onOpencodeStopped;
    std::function<void(bool active)> onOpencodeActivityChanged;
    std::function<void(const QString& sessionID)> onOpencodeSessionBound;
    std::function<void()> onOpencodePermissionReplied;
    std::function<void()> onOpencodePortRaceLost;
    std::function<void(qint64 number, const QString& title)> onPRMerged;
    std::function<void(qint64 number, const QString& title)> onPRClosed;
    std::function<void()> onPRReopened;
};

} // namespace zenquil
