#pragma once

#include "Workspace/PaneLaunchRequest.h"
#include "Workspace/PaneToolRelaunch.h"

#include <memory>

namespace zenquil {

class AppSettings;
class Pane;
class Tab;
class TerminalController;

// The launch layer as the workspace's restart, refresh, close and open-shell paths need it,
// one whole step per call. The application installs the one that launches through
// PaneLauncher; until then a stand-in starts no tool. GUI thread only.
class PaneRelaunchSupport {
public:
    virtual ~PaneRelaunchSupport() = default;

    // Relaunches the pane's running command in a new terminal with a fresh Agent Control
    // credential (OpenCode: a new server, resuming its session). Only once the preparation
    // succeeded is the old process ended and the new terminal (and OpenCode monitor)
    // installed, and the result true. On refusal the pane is failed and keeps its process,
    // terminal, monitor and OpenCode port and password.
    virtual bool restart(Tab& tab, Pane& pane, AppSettings* settings) = 0;
    // A new terminal running the pane's current tool as described, with its monitor
    // installed on the pane and Agent Control prepared; null when the preparation refused
    // (the pane is then failed). The caller installs the terminal.
    virtual std::shared_ptr<TerminalController> relaunchTool(Tab& tab, Pane& pane,
                                                             const PaneToolRelaunch& relaunch) = 0;
    // Removes what the pane's tool left outside the pane (the application's own temporary
    // Cursor plugin folder, nothing else) and forgets it.
    virtual void tearDownToolState(Pane& pane) = 0;
    // Ends the pane's process and its credential and puts a plain shell in its place, in the
    // same folder and environment without the injection. Nothing without a controller.
    virtual void openShellInPane(Pane& pane) = 0;
    // Creates, launches and appends a pane (one step; no session file, no selection).
    virtual std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const PaneLaunchRequest& request) = 0;

    // The installed one (WorkspaceServices); never null.
    static std::shared_ptr<PaneRelaunchSupport> shared();
};

} // namespace zenquil
