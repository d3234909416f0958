#include "Workspace/NewPane/PaneCreationFlow.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetup.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Platform/Process/HarnessDetector.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "Workspace/NewPane/NewPaneFormModel.h"

namespace zenquil {

namespace {

QCoro::Task<void> finished()
{
    co_return;
}

void saveSession(const QPointer<AppState>& appState)
{
    if (appState)
        WorkspaceServices::sessionSaver()->save(*appState);
}

// Everything the setup task needs, captured when it starts: later changes of the settings
// do not reach a running setup.
struct SetupJob {
    QPointer<AppState> appState;
    QPointer<AppSettings> appSettings;
    std::shared_ptr<Tab> tab;
    std::shared_ptr<Pane> pane;
    QUuid paneID;
    QString tabName;
    QString userRef;
    std::optional<QString> baseBranch;
    QString baseBranchSource;
    WorktreeBaseRef baseRef = WorktreeBaseRef::Fresh;
    ExistingWorktreeManagement takeoverPolicy = ExistingWorktreeManagement::Ask;
    bool autoSetSessionName = true;
    Harness harness = Harness::Claude;
    QStringList extraArgs;
    QMap<QString, QString> extraEnvVars;
    std::optional<StatusLineConfig> statusLineConfigOverride;
    QString shell;
    PaneCreationFlow::Dependencies dependencies;

    // The pane is still in its tab and the tab still in the workspace.
    bool isStillWanted() const
    {
        return appState && appState->tab(tab->id()) == tab && tab->pane(paneID) == pane;
    }
};

// A worktree made for a pane that is gone would otherwise stay on disk unnoticed.
QCoro::Task<void> removeCreatedWorktree(SetupJob job, ResolvedWorktree resolved)
{
    TracingService::shared().record(QStringLiteral("tab.worktree.abandoned"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(job.paneID)},
                                        {QStringLiteral("pane.name"), job.userRef},
                                        {QStringLiteral("tab.id"), Uuid::format(job.tab->id())},
                                        {QStringLiteral("tab.name"), job.tabName},
                                        {QStringLiteral("path"), resolved.processDirectory},
                                    });
    try {
        co_await job.tab->cleanupManagedWorktree(resolved.processDirectory, job.dependencies.gitOptions);
    } catch (...) {
        // Recorded by the removal itself ("tab.worktree.remove_failed").
    }
}

QCoro::Task<std::optional<bool>> resolveManaged(const ResolvedWorktree& resolved, ExistingWorktreeManagement policy,
                                                std::shared_ptr<WorktreeTakeoverPrompter> prompter)
{
    if (!resolved.isExternalTakeover)
        co_return true;
    switch (policy) {
    case ExistingWorktreeManagement::Always: co_return true;
    case ExistingWorktreeManagement::Never: co_return false;
    case ExistingWorktreeManagement::Ask: break;
    }
    if (!prompter)
        co_return false;
    const WorktreeTakeoverPrompter::Answer answer = co_await prompter->askToManage(resolved.processDirectory);
    switch (answer) {
    case WorktreeTakeoverPrompter::Answer::Manage: co_return true;
    case WorktreeTakeoverPrompter::Answer::DontManage: co_return false;
    case WorktreeTakeoverPrompter::Answer::Cancel: break;
    }
    co_return std::nullopt;
}

QCoro::Task<void> runSetup(SetupJob job)
{
    TracingService::shared().record(QStringLiteral("tab.worktree.base_branch_resolved"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(job.paneID)},
                                        {QStringLiteral("pane.name"), job.userRef},
                                        {QStringLiteral("tab.id"), Uuid::format(job.tab->id())},
                                        {QStringLiteral("tab.name"), job.tabName},
                                        {QStringLiteral("base.branch"), job.baseBranch.value_or(QString())},
                                        {QStringLiteral("base.branch.source"), job.baseBranchSource},
                                    });

    // Only OpenCode is looked for before git runs: its pane cannot start without the program.
    if (job.harness == Harness::OpenCode) {
        QCoro::Task<bool> probe = job.dependencies.isInstalled
                                      ? job.dependencies.isInstalled(job.harness, job.shell)
                                      : HarnessDetector::isInstalled(job.harness, job.shell);
        const bool installed = co_await std::move(probe);
        if (!job.isStillWanted())
            co_return;
        if (!installed) {
            job.pane->setSetupState(PaneSetupState::failed(PaneCreationFlow::openCodeMissingMessage()));
            co_return;
        }
    }

    std::optional<ResolvedWorktree> resolved;
    try {
        const WorktreeResolver resolver = job.dependencies.gitOptions
                                              ? WorktreeResolver(job.tab->directory(), *job.dependencies.gitOptions)
                                              : WorktreeResolver(job.tab->directory());
        resolved = co_await resolver.resolveOrAttachWorktree(job.userRef, job.baseBranch, job.baseRef);
    } catch (const std::exception& error) {
        if (job.isStillWanted())
            PaneSetup::failSetup(*job.pane, error);
        co_return;
    } catch (...) {
        if (job.isStillWanted())
            job.pane->setSetupState(PaneSetupState::failed(QStringLiteral("The worktree could not be prepared.")));
        co_return;
    }
    if (!job.isStillWanted()) {
        if (resolved->wasCreated)
            co_await removeCreatedWorktree(job, *resolved);
        co_return;
    }

    if (job.appState->isCheckoutInUse(job.tab->directory(), resolved->checkoutURL, job.paneID)) {
        job.pane->setSetupState(PaneSetupState::failed(PaneCreationFlow::checkoutInUseMessage()));
        co_return;
    }

    const std::optional<bool> managed = co_await resolveManaged(*resolved, job.takeoverPolicy,
                                                                job.dependencies.prompter);
    if (!job.isStillWanted()) {
        if (resolved->wasCreated)
            co_await removeCreatedWorktree(job, *resolved);
        co_return;
    }
    if (!managed) {
        job.pane->setSetupState(PaneSetupState::failed(PaneCreationFlow::cancelledMessage()));
        co_return;
    }

    // The terminal quotes every argument, so the name goes as typed, spaces and quotes included.
    QStringList args = job.extraArgs;
    if (job.autoSetSessionName && job.harness == Harness::Claude && !args.contains(QStringLiteral("--name"))
        && !args.contains(QStringLiteral("-n")))
        args = QStringList{QStringLiteral("--name"), job.tabName + QLatin1Char('/') + resolved->paneTitle} + args;

    PaneSetup::completeSetup(job.tab, job.pane, *resolved, *managed, args, job.extraEnvVars,
                             job.statusLineConfigOverride, job.appSettings, *job.dependencies.launch);
    saveSession(job.appState);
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
    const PaneCreationRequest request = form.makeRequest();
    if (request.refreshingPane) {
        refresh(request);
        form.finishSubmission();
        return finished();
    }
    const std::shared_ptr<Pane> pane = addLoadingPane(request);
    // The sheet closes before the setup begins: nothing of it is reported there.
    form.finishSubmission();
    if (!pane)
        return finished();
    return startSetup(request, pane);
}

void PaneCreationFlow::refresh(const PaneCreationRequest& request) const
{
    const std::shared_ptr<Pane>& pane = request.refreshingPane;
    // A pane closed while the sheet was open is not brought back.
    if (!pane || !request.tab || request.tab->pane(pane->id()) != pane)
        return;
    pane->setAgentControlInjectionEnabled(request.agentControlInjectionEnabled);
    pane->setScrollbackOverride(request.scrollbackOverride);
    request.tab->refreshPane(pane, request.extraArgs, request.harness, request.extraEnvVars, appSettings_);
    pane->setProfileID(request.profileID);
    saveSession(appState_);
}

PaneCreationFlow::Creation PaneCreationFlow::create(const PaneCreationRequest& request) const
{
    const std::shared_ptr<Pane> pane = addLoadingPane(request);
    if (!pane)
        return {nullptr, finished()};
    return {pane, startSetup(request, pane)};
}

std::shared_ptr<Pane> PaneCreationFlow::addLoadingPane(const PaneCreationRequest& request) const
{
    if (!request.tab || !appState_ || !dependencies_.launch)
        return nullptr;
    request.tab->setFocusedPane(std::nullopt, QStringLiteral("pane_created"));
    const std::shared_ptr<Pane> pane = PaneSetup::addPaneWithLoadingState(
        request.tab, request.name, request.harness, true, request.profileID, request.scrollbackOverride,
        request.agentControlInjectionEnabled, appSettings_);
    if (!pane)
        return nullptr;
    pane->bindNotifications(appState_, request.isPriority);
    appState_->setActivePane(pane->id());
    // Written with the typed name and no folder yet.
    saveSession(appState_);
    return pane;
}

QCoro::Task<void> PaneCreationFlow::startSetup(const PaneCreationRequest& request,
                                               const std::shared_ptr<Pane>& pane) const
{
    SetupJob job;
    job.appState = appState_;
    job.appSettings = appSettings_;
    job.tab = request.tab;
    job.pane = pane;
    job.paneID = pane->id();
    job.tabName = request.tab->name();
    job.userRef = request.name;
    const std::optional<QString>& override = request.tab->baseBranchOverride();
    if (override && !override->isEmpty()) {
        job.baseBranch = *override;
        job.baseBranchSource = QStringLiteral("tab-override");
    } else if (appSettings_ && appSettings_->isDefaultBranchEnabled()) {
        job.baseBranch = appSettings_->defaultBranch();
        job.baseBranchSource = QStringLiteral("global-default");
    } else {
        job.baseBranchSource = QStringLiteral("none");
    }
    if (appSettings_) {
        job.baseRef = appSettings_->worktreeBaseRef();
        job.takeoverPolicy = appSettings_->existingWorktreeManagement();
        job.autoSetSessionName = appSettings_->autoSetSessionName();
        job.shell = ShellResolver::resolved(appSettings_->preferredShell());
    } else {
        job.shell = ShellResolver::detectedLoginShell();
    }
    job.harness = request.harness;
    job.extraArgs = request.extraArgs;
    job.extraEnvVars = request.extraEnvVars;
    job.statusLineConfigOverride = request.statusLineConfigOverride;
    job.dependencies = dependencies_;
    return runSetup(std::move(job));
}

} // namespace zenquil
