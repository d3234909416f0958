/*
 * Turns a submitted form into a relaunch of an existing pane or the creation of a new one, and
 * returns the remaining work as a task. submit() takes one snapshot of the form and passes it to
 * refresh() or create(), neither of which looks at the form again. A relaunch has been issued by
 * the time submit() returns, while a creation goes on in the returned task.
 */
#include "Workspace/NewPane/PaneCreationFlow.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/NewPaneFormModel.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceCreation.h"
#include "Workspace/WorkspaceServices.h"

namespace zenquil {

namespace {

QCoro::Task<void> finished()
{
    // With nothing to await, this gives the paths without setup work a task that callers can treat
    // like any other.
    co_return;
}

QCoro::Task<void> untilFinished(QCoro::Task<std::shared_ptr<Pane>> creation)
{
    // The pane in the result is dropped: create() hands out the placeholder separately, and this
    // task only signals the end.
    co_await std::move(creation);
}

} // namespace

PaneCreationFlow::PaneCreationFlow(AppState& appState, AppSettings& appSettings, Dependencies dependencies)
    : appState_(&appState)
    , appSettings_(&appSettings)
    , dependencies_(std::move(dependencies))
{
}

QCoro::Task<void> PaneCreationFlow::submit(NewPaneFormModel& form) const
{
    if (!form.canSubmit())
        return finished();
    // Taken before finishSubmission(), which clears the session field.
    const PaneCreationRequest request = form.makeRequest();
    if (request.refreshingPane) {
        refresh(request);
        form.finishSubmission();
        return finished();
    }
    Creation creation = create(request);
    // The sheet closes before the setup goes on: nothing of it is reported there.
    form.finishSubmission();
    return std::move(creation.setup);
}

void PaneCreationFlow::refresh(const PaneCreationRequest& request) const
{
    const std::shared_ptr<Pane>& pane = request.refreshingPane;
    // A pane closed while the sheet was open is not brought back.
    if (!pane || !request.tab || request.tab->pane(pane->id()) != pane)
        return;
    // Without settings the form's request decides, and without a request the pane keeps its
    // present switch. This and the scrollback are set before refreshPane(), so the relaunch finds
    // them in place.
    pane->setAgentControlInjectionEnabled(
        appSettings_ ? WorkspaceCreation::injectionDecision(appSettings_->agentControlInjectionPolicy(),
                                                            request.agentControlInjectionRequested)
                     : request.agentControlInjectionRequested.value_or(pane->agentControlInjectionEnabled()));
    pane->setScrollbackOverride(request.scrollbackOverride);
    request.tab->refreshPane(pane, request.extraArgs, request.harness, request.extraEnvVars, appSettings_);
    pane->setProfileID(request.profileID);
    // Last, so that the save sees the profile set above.
    if (appState_)
        WorkspaceServices::sessionSaver()->save(*appState_);
}

PaneCreationFlow::Creation PaneCreationFlow::create(const PaneCreationRequest& request) const
{
    if (!request.tab || !appState_ || !appSettings_)
        return {nullptr, finished()};
    // The sheet's pane shows at once and tells its failures there.
    PaneCreationRequest pane = request;
    pane.refreshingPane = nullptr;
    pane.showWhileResolving = true;
    pane.focusReason = QStringLiteral("pane_created");

    WorkspaceCreation::PaneDependencies dependencies;
    dependencies.launch = dependencies_.launch;
    dependencies.prompter = dependencies_.prompter;
    dependencies.gitOptions = dependencies_.gitOptions;
    WorkspaceCreation::PaneCreation creation =
        WorkspaceCreation::createPane(*appState_, *appSettings_, std::move(pane), std::move(dependencies));
    return {creation.placeholder, untilFinished(std::move(creation.finished))};
}

} // namespace zenquil
