#pragma once

#include "Workspace/PaneSetupLaunch.h"
#include "Services/Launch/PaneLaunchDependencies.h"

#include <optional>

namespace zenquil {

// The launch of a pane whose worktree was just resolved, by the same steps as every other
// launch: monitor, controller with the tool's command line, tracing identity and Agent
// Control. Uses the launch services installed at the moment of each call (or fixed ones, for
// tests). GUI thread only.
class LauncherPaneSetupLaunch final : public PaneSetupLaunch {
public:
    LauncherPaneSetupLaunch() = default;
    explicit LauncherPaneSetupLaunch(PaneLaunchDependencies dependencies);

    // The dependencies' lookup; always found in an interface test run.
    QCoro::Task<bool> isInstalled(Harness harness, QString shell) override;
    // Codex: which hook events the installed Codex accepts, asked without blocking.
    QCoro::Task<void> prepare(Harness harness, QMap<QString, QString> extraEnvVars, AppSettings* appSettings) override;

    bool launch(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane, const QString& processDirectory,
                const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars,
                AppSettings* appSettings) override;

private:
    PaneLaunchDependencies dependencies() const;

    std::optional<PaneLaunchDependencies> fixed_;
};

} // namespace zenquil
