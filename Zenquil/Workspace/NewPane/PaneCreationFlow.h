#pragma once

#include "Models/ExistingWorktreeManagement.h"
#include "Models/Harness.h"
#include "Models/WorktreeBaseRef.h"
#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Git/ResolvedWorktree.h"
#include "Workspace/NewPane/PaneCreationRequest.h"
#include "Workspace/NewPane/WorktreeTakeoverPrompter.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class AppState;
class NewPaneFormModel;
class Pane;
class PaneSetupLaunch;

// What happens when the New Pane form is submitted. A refresh relaunches the pane at once.
// A new pane appears at once in its loading state; a task then resolves its git worktree,
// refuses a checkout another pane uses, settles whether an existing worktree is taken over
// (asking when the settings say so) and completes the setup, which launches the tool. Every
// failure ends as the pane's failed state with one sentence (a git or worktree error's own). After each wait the task stops
// if the pane left its tab or the tab left the workspace, removing a worktree it created.
//
// The flow is a value; its tasks keep copies of what they need. GUI thread only.
class PaneCreationFlow {
public:
    struct Dependencies {
        // Launches a pane once its folder is known. Required.
        std::shared_ptr<PaneSetupLaunch> launch;
        // Asks about taking over an existing worktree; without one the answer is "Don't Manage".
        std::shared_ptr<WorktreeTakeoverPrompter> prompter;
        // git for the worktree steps; absent: the standard runner.
        std::optional<GitCommandRunner::Options> gitOptions;
        // Whether a tool's program is found by a shell; absent: HarnessDetector's probe.
        std::function<QCoro::Task<bool>(Harness harness, QString shell)> isInstalled;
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

    // Adds the loading pane (leaving focus mode, wired for notifications, selected, session
    // written) and returns it with its setup task started. Null pane (and a finished task)
    // when the request has no tab.
    struct Creation {
        std::shared_ptr<Pane> pane;
        QCoro::Task<void> setup;
    };
    Creation create(const PaneCreationRequest& request) const;

    static QString openCodeMissingMessage()
    {
        return QStringLiteral("OpenCode binary not found in PATH. Install OpenCode or check your shell configuration.");
    }
    static QString checkoutInUseMessage() { return QStringLiteral("A pane with this worktree is already open."); }
    static QString cancelledMessage() { return QStringLiteral("Cancelled."); }

private:
    std::shared_ptr<Pane> addLoadingPane(const PaneCreationRequest& request) const;
    QCoro::Task<void> startSetup(const PaneCreationRequest& request, const std::shared_ptr<Pane>& pane) const;

    QPointer<AppState> appState_;
    QPointer<AppSettings> appSettings_;
    Dependencies dependencies_;
};

} // namespace zenquil
