#include "Workspace/WorkspaceCreation.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Platform/Git/GitLocalExclude.h"
#include "Platform/Git/WorktreeNaming.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Platform/Process/HarnessDetector.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/PathEntry.h"
#include "Support/TextTrim.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetup.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Workspace/WorktreeTakeoverPrompter.h"

#include <QFileInfo>
#include <QPointer>

namespace zenquil {

namespace {

using Refusal = WorkspaceCreation::Refusal;
using Kind = WorkspaceCreation::Refusal::Kind;

// Everything the creation needs, captured when it starts: later changes of the settings do
// not reach a running creation.
struct Job {
    QPointer<AppState> appState;
    QPointer<AppSettings> appSettings;
    PaneCreationRequest request;
    WorkspaceCreation::PaneDependencies dependencies;
    // The pane's id from the start, also where the pane is added only once its worktree is
    // settled: its creation spans go to its own trace file.
    QUuid paneID;
    std::shared_ptr<Pane> placeholder;
    WorkspaceCreation::BaseBranch baseBranch;
    bool agentControlInjectionEnabled = true;
    WorktreeBaseRef baseRef = WorktreeBaseRef::Fresh;
    ExistingWorktreeManagement takeoverPolicy = ExistingWorktreeManagement::Ask;
    FocusModeTabSwitchBehavior switchBehavior = FocusModeTabSwitchBehavior::RememberFocus;
    bool autoSetSessionName = true;
    QString shell;

    const std::shared_ptr<Tab>& tab() const { return request.tab; }
    bool tabIsOpen() const { return appState && appState->tab(tab()->id()) == tab(); }
    bool placeholderIsInTab() const { return placeholder && tab()->pane(placeholder->id()) == placeholder; }

    // After every wait: nothing more is done for a creation nobody wants any longer.
    void stopIfUnwanted() const
    {
        request.cancel.throwIfCancelled();
        if (!tabIsOpen())
            throw Refusal(Kind::TabClosed, QStringLiteral("The tab was closed."));
        if (placeholder && !placeholderIsInTab())
            throw Refusal(Kind::PaneClosed, QStringLiteral("The pane was closed."));
    }

    GitCommandRunner git() const
    {
        return dependencies.gitOptions ? GitCommandRunner(tab()->directory(), *dependencies.gitOptions)
                                       : GitCommandRunner(tab()->directory());
    }
    WorktreeResolver resolver() const
    {
        return dependencies.gitOptions ? WorktreeResolver(tab()->directory(), *dependencies.gitOptions)
                                       : WorktreeResolver(tab()->directory());
    }
};

struct Settled {
    ResolvedWorktree resolved;
    bool managed = true;
};

void saveSession(const Job& job)
{
    if (job.appState)
        WorkspaceServices::sessionSaver()->save(*job.appState);
}

// The pane at the end of the tab, out of focus mode, wired for notifications and selected.
std::shared_ptr<Pane> addPane(const Job& job, bool managed)
{
    const PaneCreationRequest& request = job.request;
    AppState& appState = *job.appState;
    if (appState.activeTabID() != request.tab->id())
        appState.switchToTab(request.tab->id(), job.switchBehavior);
    request.tab->setFocusedPane(std::nullopt, request.focusReason);
    const std::shared_ptr<Pane> pane = PaneSetup::addPaneWithLoadingState(
        request.tab, job.paneID, request.name, request.harness, managed, request.profileID,
        request.scrollbackOverride, job.agentControlInjectionEnabled, job.appSettings);
    if (!pane)
        return nullptr;
    pane->bindNotifications(job.appState, request.isPriority);
    // A new pane has no notifications to clear, so selecting it needs no session write of its
    // own: the creation writes once, at its end.
    request.tab->setLastActivePaneID(pane->id());
    appState.setActivePaneID(pane->id());
    return pane;
}

// A worktree made for a pane that never ran in it would otherwise stay on disk unnoticed.
QCoro::Task<void> removeCreatedWorktree(Job job, QString folder)
{
    TracingService::shared().record(QStringLiteral("tab.worktree.abandoned"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(job.paneID)},
                                        {QStringLiteral("pane.name"), job.request.name},
                                        {QStringLiteral("tab.id"), Uuid::format(job.tab()->id())},
                                        {QStringLiteral("tab.name"), job.tab()->name()},
                                        {QStringLiteral("path"), folder},
                                    });
    try {
        QCoro::Task<void> removal = job.tab()->cleanupManagedWorktree(folder, job.dependencies.gitOptions);
        co_await std::move(removal);
    } catch (...) {
        // Recorded by the removal itself ("tab.worktree.remove_failed").
    }
}

// The managed folder is the application's, never the user's to commit: `git status` must not
// list it nor `git add -A` pick up the worktrees in it. A repository whose exclude file
// cannot be edited still gets its pane.
QCoro::Task<void> excludeManagedFolder(const Job& job, GitCommandRunner git)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<void> excluding =
            GitLocalExclude::ensureListed(std::move(git), QStringLiteral(".zenquil/"), job.request.cancel);
        co_await std::move(excluding);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        TracingService::shared().record(QStringLiteral("tab.worktree.exclude_failed"),
                                        {
                                            {QStringLiteral("tab.id"), Uuid::format(job.tab()->id())},
                                            {QStringLiteral("tab.name"), job.tab()->name()},
                                            {QStringLiteral("error"), *failure},
                                        });
}

QCoro::Task<bool> decideManaged(const Job& job, const ResolvedWorktree& resolved)
{
    if (!resolved.isExternalTakeover)
        co_return true;
    switch (job.takeoverPolicy) {
    case ExistingWorktreeManagement::Always: co_return true;
    case ExistingWorktreeManagement::Never: co_return false;
    case ExistingWorktreeManagement::Ask: break;
    }
    if (const std::shared_ptr<WorktreeTakeoverPrompter> prompter = job.dependencies.prompter) {
        using Answer = WorktreeTakeoverPrompter::Answer;
        // The repository's own checkout (its ".git" a folder, not a linked worktree's file) is
        // rarely meant to be removed with its pane.
        const QFileInfo gitEntry(resolved.checkoutURL + QStringLiteral("/.git"));
        const bool isMainCheckout = gitEntry.isDir() && !gitEntry.isSymLink();
        const Answer suggested = isMainCheckout ? Answer::DontManage : Answer::Manage;
        QCoro::Task<Answer> asking = prompter->askToManage(resolved.processDirectory, suggested);
        const Answer answer = co_await std::move(asking);
        switch (answer) {
        case Answer::Manage: co_return true;
        case Answer::DontManage: co_return false;
        case Answer::Cancel: break;
        }
        throw Refusal(Kind::TakeoverCancelled, WorkspaceCreation::cancelledMessage());
    }
    if (job.request.manageExistingWorktree)
        co_return *job.request.manageExistingWorktree;
    throw Refusal(Kind::TakeoverUndecided, QStringLiteral("Whether to manage the existing worktree was not decided."));
}

// Every step that may fail or wait, up to a settled worktree.
QCoro::Task<Settled> settle(Job job)
{
    const PaneCreationRequest& request = job.request;
    TracingService::shared().record(QStringLiteral("tab.worktree.base_branch_resolved"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(job.paneID)},
                                        {QStringLiteral("pane.name"), request.name},
                                        {QStringLiteral("tab.id"), Uuid::format(job.tab()->id())},
                                        {QStringLiteral("tab.name"), job.tab()->name()},
                                        {QStringLiteral("base.branch"), job.baseBranch.branch.value_or(QString())},
                                        {QStringLiteral("base.branch.source"), job.baseBranch.source},
                                    });

    // A tool that is not there would fail in its terminal after its worktree and hook files
    // were made: look for it before anything is made.
    QCoro::Task<bool> looking = job.dependencies.launch->isInstalled(request.harness, job.shell);
    const bool installed = co_await std::move(looking);
    job.stopIfUnwanted();
    if (!installed)
        throw Refusal(Kind::ToolMissing, WorkspaceCreation::toolMissingMessage(request.harness));

    QCoro::Task<void> preparing =
        job.dependencies.launch->prepare(request.harness, request.extraEnvVars, job.appSettings);
    co_await std::move(preparing);
    job.stopIfUnwanted();

    const GitCommandRunner git = job.git();
    if (job.dependencies.checkRefs) {
        QCoro::Task<void> checking = job.dependencies.checkRefs(git, request.name, job.baseBranch.branch, request.cancel);
        co_await std::move(checking);
        job.stopIfUnwanted();
    }

    // A cancel can stop git after it made the worktree; the folder tells.
    const WorktreeResolver resolver = job.resolver();
    const QString prospective = resolver.worktreeDirectory(WorktreeNaming::derivedWorktreeName(request.name));
    const bool prospectiveExisted = PathEntry::exists(prospective);
    std::optional<ResolvedWorktree> resolved;
    std::exception_ptr unresolved;
    try {
        QCoro::Task<ResolvedWorktree> resolving =
            resolver.resolveOrAttachWorktree(request.name, job.baseBranch.branch, job.baseRef, request.cancel);
        resolved = co_await std::move(resolving);
    } catch (...) {
        unresolved = std::current_exception();
    }
    if (unresolved) {
        if (request.cancel.isCancelled() && !prospectiveExisted && WorktreeResolver::isWorktreeCheckout(prospective)) {
            QCoro::Task<void> removal = removeCreatedWorktree(job, prospective);
            co_await std::move(removal);
        }
        std::rethrow_exception(unresolved);
    }

    // From here a worktree this creation made goes again when the creation ends without it.
    bool managed = true;
    std::exception_ptr refused;
    try {
        job.stopIfUnwanted();
        if (resolved->wasCreated) {
            QCoro::Task<void> excluding = excludeManagedFolder(job, git);
            co_await std::move(excluding);
            job.stopIfUnwanted();
        }
        if (job.dependencies.checkResolved) {
            QCoro::Task<void> confirming = job.dependencies.checkResolved(git, *resolved, request.cancel);
            co_await std::move(confirming);
            job.stopIfUnwanted();
        }
        const std::optional<QUuid> own =
            job.placeholder ? std::optional<QUuid>(job.placeholder->id()) : std::nullopt;
        if (job.appState->isCheckoutInUse(job.tab()->directory(), resolved->checkoutURL, own))
            throw Refusal(Kind::CheckoutInUse, WorkspaceCreation::checkoutInUseMessage());
        QCoro::Task<bool> deciding = decideManaged(job, *resolved);
        managed = co_await std::move(deciding);
        job.stopIfUnwanted();
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (resolved->wasCreated) {
            QCoro::Task<void> removal = removeCreatedWorktree(job, resolved->checkoutURL);
            co_await std::move(removal);
        }
        std::rethrow_exception(refused);
    }
    co_return Settled{*resolved, managed};
}

QString failureMessage(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("The worktree could not be prepared.");
}

QCoro::Task<std::shared_ptr<Pane>> run(Job job)
{
    std::optional<Settled> settled;
    std::exception_ptr failure;
    try {
        QCoro::Task<Settled> settling = settle(job);
        settled = co_await std::move(settling);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!job.placeholder)
            std::rethrow_exception(failure);
        // A pane that went away is left alone; one still there shows why it stopped.
        if (!job.tabIsOpen() || !job.placeholderIsInTab())
            co_return std::shared_ptr<Pane>();
        job.placeholder->setSetupState(PaneSetupState::failed(failureMessage(failure)));
        saveSession(job);
        co_return job.placeholder;
    }

    std::shared_ptr<Pane> pane = job.placeholder;
    if (!pane)
        pane = addPane(job, settled->managed);
    if (!pane)
        co_return std::shared_ptr<Pane>();

    // The terminal quotes every argument, so the name goes as typed, spaces and quotes
    // included. In front, so that nothing among the options (a "--") can swallow it.
    const PaneCreationRequest& request = job.request;
    QStringList args = request.extraArgs;
    const HarnessFacts& facts = HarnessFacts::of(request.harness);
    if (job.autoSetSessionName && !facts.sessionNameFlag.isEmpty() && !args.contains(facts.sessionNameFlag.toString())
        && (facts.sessionNameShortFlag.isEmpty() || !args.contains(facts.sessionNameShortFlag.toString())))
        args = QStringList{facts.sessionNameFlag.toString(),
                           job.tab()->name() + QLatin1Char('/') + settled->resolved.paneTitle}
            + args;

    PaneSetup::completeSetup(job.tab(), pane, settled->resolved, settled->managed, args, request.extraEnvVars,
                             job.appSettings, *job.dependencies.launch);
    saveSession(job);
    co_return pane;
}

QCoro::Task<std::shared_ptr<Pane>> nothing()
{
    co_return std::shared_ptr<Pane>();
}

} // namespace

WorkspaceCreation::Refusal::Refusal(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , kind_(kind)
{
}

bool WorkspaceCreation::injectionDecision(AgentControlInjectionPolicy policy, std::optional<bool> requested)
{
    switch (policy) {
    case AgentControlInjectionPolicy::Always: return true;
    case AgentControlInjectionPolicy::Never: return false;
    case AgentControlInjectionPolicy::AskOn: return requested.value_or(true);
    case AgentControlInjectionPolicy::AskOff: return requested.value_or(false);
    }
    return false;
}

WorkspaceCreation::BaseBranch WorkspaceCreation::resolveBaseBranch(const std::optional<QString>& requested,
                                                                   const Tab& tab, const AppSettings& appSettings)
{
    if (requested && !TextTrim::whitespaceAndNewlines(*requested).isEmpty())
        return {requested, QStringLiteral("request")};
    if (const std::optional<QString>& override = tab.baseBranchOverride(); override && !override->isEmpty())
        return {override, QStringLiteral("tab-override")};
    if (appSettings.isDefaultBranchEnabled())
        return {appSettings.defaultBranch(), QStringLiteral("global-default")};
    return {std::nullopt, QStringLiteral("none")};
}

QString WorkspaceCreation::toolMissingMessage(Harness harness)
{
    const QString name = harnessDisplayName(harness);
    const QString program = HarnessDetector::programFor(harness);
    // Named with its program where that is not the tool's own name ("agent" for Cursor).
    const QString binary =
        program.compare(name, Qt::CaseInsensitive) == 0 ? name : name + QStringLiteral(" (") + program + QLatin1Char(')');
    return binary + QStringLiteral(" binary not found in PATH. Install ") + name
        + QStringLiteral(" or check your shell configuration.");
}

std::shared_ptr<Tab> WorkspaceCreation::createTab(AppState& appState, const QString& name, const QString& directory,
                                                  const std::optional<QString>& baseBranchOverride)
{
    const std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), name, directory, baseBranchOverride);
    appState.appendTab(tab);
    appState.setActiveTabID(tab->id());
    // The pane that was active belongs to another tab now.
    appState.setActivePaneID(std::nullopt);
    WorkspaceServices::sessionSaver()->save(appState);
    return tab;
}

WorkspaceCreation::PaneCreation WorkspaceCreation::createPane(AppState& appState, AppSettings& appSettings,
                                                              PaneCreationRequest request, PaneDependencies dependencies)
{
    if (!request.tab || !dependencies.launch)
        return {nullptr, nothing()};

    Job job;
    job.appState = &appState;
    job.appSettings = &appSettings;
    job.baseBranch = resolveBaseBranch(request.baseBranch, *request.tab, appSettings);
    job.agentControlInjectionEnabled =
        injectionDecision(appSettings.agentControlInjectionPolicy(), request.agentControlInjectionRequested);
    job.baseRef = request.baseRef.value_or(appSettings.worktreeBaseRef());
    job.takeoverPolicy = appSettings.existingWorktreeManagement();
    job.switchBehavior = appSettings.focusModeTabSwitchBehavior();
    job.autoSetSessionName = appSettings.autoSetSessionName();
    job.shell = ShellResolver::resolved(appSettings.preferredShell());
    job.request = std::move(request);
    job.dependencies = std::move(dependencies);
    job.paneID = Uuid::create();

    if (job.request.showWhileResolving) {
        // Shown named as typed and without a folder, managed until settled otherwise.
        job.placeholder = addPane(job, true);
        if (!job.placeholder)
            return {nullptr, nothing()};
    }
    std::shared_ptr<Pane> placeholder = job.placeholder;
    return {std::move(placeholder), run(std::move(job))};
}

} // namespace zenquil
