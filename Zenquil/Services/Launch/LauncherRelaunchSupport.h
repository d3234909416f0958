#pragma once

#include "Services/Launch/PaneLaunchDependencies.h"
#include "Workspace/PaneRelaunchSupport.h"

#include <optional>

namespace zenquil {

// The relaunch support of the application: PaneLauncher with the launch services installed
// at the moment of each call (or with fixed dependencies, for tests).
class LauncherRelaunchSupport final : public PaneRelaunchSupport {
public:
    LauncherRelaunchSupport() = default;
    explicit LauncherRelaunchSupport(PaneLaunchDependencies dependencies);

    bool restart(Tab& tab, Pane& pane, AppSettings* settings) override;
    std::shared_ptr<TerminalController> relaunchTool(Tab& tab, Pane& pane, const PaneToolRelaunch& relaunch) override;
    void tearDownToolState(Pane& pane) override;
    void openShellInPane(Pane& pane) override;
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const PaneLaunchRequest& request) override;

private:
    PaneLaunchDependencies dependencies() const;

    std::optional<PaneLaunchDependencies> fixed_;
};

} // namespace zenquil
