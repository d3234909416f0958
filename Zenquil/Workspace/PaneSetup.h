#pragma once

#include "Models/Harness.h"
#include "Models/ScrollbackLimit.h"
#include "Platform/Git/ResolvedWorktree.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class Pane;
class PaneSetupLaunch;
class Tab;

// A new pane in two steps, so that it shows at once while its worktree is resolved: a
// loading placeholder first, then its final name, folder and options and the launch of its
// tool. Between the two the caller wires the pane, selects it, saves the session, resolves
// the worktree and, when that fails, marks the pane failed (failSetup). GUI thread only.
class PaneSetup {
public:
    // Appends a loading pane without controller or monitor; starts nothing, issues no
    // credential and writes no session file. Records "tab.pane.added" and
    // "agent_control.injection_decision.resolved" (source "pane_loading").
    static std::shared_ptr<Pane> addPaneWithLoadingState(const std::shared_ptr<Tab>& tab, const QUuid& id,
                                                         const QString& name,
                                                         Harness harness, bool worktreeIsManaged,
                                                         const std::optional<QUuid>& profileID,
                                                         const std::optional<ScrollbackLimit>& scrollbackOverride,
                                                         bool agentControlInjectionEnabled, AppSettings* appSettings);

    // Gives the placeholder the resolved worktree's title and folder and the final options,
    // records "tab.worktree.resolved" and launches the tool there; the pane is ready when the
    // launch installed its controller, failed otherwise. A pane that is no longer in the tab
    // (closed while loading) is left alone.
    static void completeSetup(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane,
                              const ResolvedWorktree& resolved, bool managed, const QStringList& effectiveExtraArgs,
                              const QMap<QString, QString>& extraEnvVars, AppSettings* appSettings,
                              PaneSetupLaunch& launch);

    // Marks a pane whose worktree could not be resolved as failed with the error's sentence.
    static void failSetup(Pane& pane, const std::exception& error);
};

} // namespace zenquil
