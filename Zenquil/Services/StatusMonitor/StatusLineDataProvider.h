#pragma once

#include "Models/PaneAttentionEvent.h"
#include "Models/StatusLineData.h"
#include "Workspace/PaneLaunchFiles.h"

#include <functional>

namespace zenquil {

// What a pane's status-line monitor starts, stops and hears from: the one source of status
// for the pane's tool, with the files its launch needs. The monitor sets both callbacks once, right
// after making the provider, and never clears them; after stop() the provider must not call
// them again (a run already under way may still finish).
class StatusLineDataProvider {
public:
    virtual ~StatusLineDataProvider() = default;

    // Every snapshot is whole: a member it leaves absent disappears from the pane's status.
    // GUI thread only; the monitor applies it before the call returns.
    std::function<void(const StatusLineData&)> onUpdate;
    // May be called from any thread: the monitor moves the handling to the GUI thread.
    std::function<void(const PaneAttentionEvent&)> onAttention;

    virtual void start() = 0;
    virtual void stop() = 0;

    // Writes what the tool's hooks need before it runs; empty when it needs nothing.
    virtual PaneLaunchFiles prepareLaunch() { return {}; }
    // Rewrites the launch files that hold settings.
    virtual void refreshLaunchFiles() {}
    // Drops any pending attention delivery and, with enabled, follows a fresh attention file.
    virtual void configureAttentionWatcher(bool enabled) { (void)enabled; }
    // The provider records its own start, stop and applied snapshots; the monitor does not.
    virtual bool tracesItself() const { return false; }
    // The pane's status names the origin repository of its folder.
    virtual bool showsRepository() const { return false; }
};

} // namespace zenquil
