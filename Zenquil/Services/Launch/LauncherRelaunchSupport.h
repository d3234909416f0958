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

    bool prepareAgentControl(Tab& tab, Pane& pane, TerminalController& controller, AppSettings* settings) override;
    void configureOpenCodeController(Tab& tab, Pane& pane, TerminalController& controller, const QStringList& extraArgs,
                                     const QMap<QString, QString>& extraEnvVars,
                                     const std::optional<QString>& sessionID) override;
    std::unique_ptr<PaneStatusMonitor> makeStatusLineMonitor(Tab& tab, Pane& pane, const QString& workingDirectory,
                                                             const QMap<QString, QString>& opencodeEnvironment,
                                                             const QMap<QString, QString>& customFieldEnvironment) override;
    QStringList removingControlArguments(const QStringList& command, const Pane& pane) override;
    QStringList removingControlEnvironment(const QStringList& environment) override;
    void removeCursorPlugin(const std::optional<QString>& directory) override;
    QStringList hostEnvironment() override;
    std::optional<QString> shell(AppSettings* settings) override;
    void applyToolLaunch(Tab& tab, Pane& pane, TerminalController& controller, const QString& workingDirectory,
                         const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars) override;
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const PaneLaunchRequest& request) override;
    void openShellInPane(Pane& pane) override;

private:
    PaneLaunchDependencies dependencies() const;

    std::optional<PaneLaunchDependencies> fixed_;
};

} // namespace zenquil
