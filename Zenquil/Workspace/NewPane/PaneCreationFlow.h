#pragma once

#include "Platform/Git/GitCommandRunner.h"
#include "Workspace/PaneCreationRequest.h"
#include "Workspace/WorktreeTakeoverPrompter.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class AppState;
class NewPaneFormModel;
class Pane;
class PaneSetupLaunch;

// What happens when the New Pane form is submitted. A refresh relaunches the pane at once.
// A new pane is created by WorkspaceCreation::createPane with the form's choices: it appears
// at once in its loading state, and every failure ends as its failed state with one sentence
// (a git or worktree error's own).
//
// The flow is a value; its tasks keep copies of what they need. GUI thread only.
class PaneCreationFlow {
public:
    struct Dependencies {
        // Checks and launches the tool once its folder is known. Required.
        std::shared_ptr<PaneSetupLaunch> launch;
        // Asks about taking over an existing worktree; without one an existing worktree
        // outside the managed folder fails the pane while the settings say Ask.
        std::shared_ptr<WorktreeTakeoverPrompter> prompter;
        // git for the worktree steps; absent: the standard runner.
        std::optional<GitCommandRunner::Options> gitOptions;
    };

    PaneCreationFlow(AppState& appState, AppSettings& appSettings, Dependencies dependencies);

    // The sheet's submission: nothing when the form cannot be submitted; otherwise the pane is
    // refreshed, or added in its loading state, the session field is cleared and the sheet
    // asked to close. The result is the new pane's setup, already running (already finished
    // for a refresh or nothing); a caller that does not await it hands it to startDetached.
    QCoro::Task<void> submit(NewPaneFormModel& form) const;

    // Relaunches `request.refreshingPane` with the request's tool, options and environment,
    // keeping its identity, name and folder, and writes the session file. Nothing when the
    // pane is no longer in its tab.
    void refresh(const PaneCreationRequest& request) const;

    // The loading pane, already added and selected, and its setup task. Null pane (and a
    // finished task) when the request has no tab.
    struct Creation {
        std::shared_ptr<Pane> pane;
        QCoro::Task<void> setup;
    };
    Creation create(const PaneCreationRequest& request) const;

private:
    QPointer<AppState> appState_;
    QPointer<AppSettings> appSettings_;
    Dependencies dependencies_;
};

} // namespace zenquil
