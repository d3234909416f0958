#include "AgentControl/Router/AgentControlPaneCreation.h"

#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlWorktreeGuard.h"
#include "Models/AppSettings.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Support/TextTrim.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/PaneSetup.h"
#include "Workspace/PaneSetupLaunch.h"

#include <QFileInfo>

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

const QString kCreate = QStringLiteral("panes_create");

bool creationEntryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A worktree this call made must not outlive a call that adds no pane for it.
QCoro::Task<void> removeCreated(std::shared_ptr<Tab> tab, QString folder,
                                std::optional<GitCommandRunner::Options> gitOptions)
{
    try {
        QCoro::Task<void> removal = tab->cleanupManagedWorktree(folder, gitOptions);
        co_await std::move(removal);
    } catch (...) {
        // Recorded by the removal itself ("tab.worktree.remove_failed").
    }
}

bool isManaged(const ResolvedWorktree& resolved, ExistingWorktreeManagement setting, std::optional<bool> requested)
{
    if (!resolved.isExternalTakeover)
        return true;
    switch (setting) {
    case ExistingWorktreeManagement::Always: return true;
    case ExistingWorktreeManagement::Never: return false;
    case ExistingWorktreeManagement::Ask: break;
    }
    if (!requested)
        throw Errors::invalidRequest(QStringLiteral("manageExistingWorktree is required for an existing worktree"));
    return *requested;
}

} // namespace

QList<AgentControlMutationTool> AgentControlPaneCreation::tools()
{
    return {AgentControlMutationTool::waiting("panes_create", false, false, &createPane)};
}

std::optional<Profile> AgentControlPaneCreation::resolveProfile(const AgentControlMutationContext& context,
                                                                const std::optional<QString>& profileID,
                                                                Harness harness)
{
    if (!profileID)
        return std::nullopt;
    const std::optional<QUuid> id = Uuid::parse(*profileID);
    const QList<Profile>& profiles = context.appSettings().profiles();
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const Profile& profile) { return id && profile.id == *id; });
    if (found == profiles.end())
        throw Errors::invalidParams(QStringLiteral("Profile was not found"));
    if (found->harness != harness)
        throw Errors::invalidParams(QStringLiteral("Profile harness does not match"));
    return *found;
}

QStringList AgentControlPaneCreation::resolveOptions(const AgentControlMutationContext& context,
                                                     const std::optional<QList<AgentControlCLIOptionInput>>& inputs,
                                                     const std::optional<Profile>& profile, Harness harness)
{
    const QList<CLIOptionConfig> catalog = context.optionCatalog(harness);
    QHash<QString, ProfileCLIOption> selected;
    if (profile) {
        for (const ProfileCLIOption& entry : profile->cliOptions)
            selected.insert(entry.id, entry);
    } else {
        for (const CLIOptionConfig& option : catalog) {
            if (option.isAvailable && option.isDefaultEnabled)
                selected.insert(option.id, ProfileCLIOption{option.id, true, std::nullopt, std::nullopt, false});
        }
    }
    for (const AgentControlCLIOptionInput& input : inputs.value_or(QList<AgentControlCLIOptionInput>())) {
        const auto option = std::find_if(catalog.begin(), catalog.end(),
                                         [&](const CLIOptionConfig& o) { return o.id == input.id; });
        if (option == catalog.end())
            throw Errors::invalidParams(QStringLiteral("Unknown CLI option: ") + input.id);
        if (!option->isAvailable)
            throw Errors::invalidParams(QStringLiteral("CLI option ") + input.id + QStringLiteral(" is unavailable for ") +
                                        AgentControlHarnessInjectionError::toolName(harness));
        selected.insert(option->id, ProfileCLIOption{option->id, input.enabled, input.value, input.values, false});
    }

    QStringList words;
    for (const CLIOptionConfig& option : catalog) {
        const auto selection = selected.constFind(option.id);
        if (selection == selected.constEnd() || !selection->isEnabled)
            continue;
        words += option.commandLineArguments(selection->value, selection->values.value_or(QStringList()));
    }
    return words;
}

QMap<QString, QString> AgentControlPaneCreation::resolveEnvironment(
    const AgentControlMutationContext& context, const std::optional<QList<AgentControlEnvironmentInput>>& inputs,
    const std::optional<Profile>& profile, Harness harness)
{
    const QList<EnvVarConfig> catalog = context.environmentCatalog(harness);
    QMap<QString, QString> environment;
    if (profile) {
        for (const ProfileEnvVar& variable : profile->envVars) {
            if (variable.isEnabled && !variable.value.isEmpty())
                environment.insert(variable.id, variable.value);
        }
    }
    for (const AgentControlEnvironmentInput& input : inputs.value_or(QList<AgentControlEnvironmentInput>())) {
        const auto variable = std::find_if(catalog.begin(), catalog.end(),
                                           [&](const EnvVarConfig& v) { return v.id == input.id; });
        if (variable == catalog.end())
            throw Errors::invalidParams(QStringLiteral("Unknown environment variable: ") + input.id);
        if (variable->isAppControlled)
            throw Errors::invalidRequest(QStringLiteral("App-controlled environment variables cannot be overridden"));
        if (input.enabled)
            environment.insert(input.id, input.value);
        else
            environment.remove(input.id);
    }
    return environment;
}

std::optional<QString> AgentControlPaneCreation::resolveDefaultBranch(const AgentControlMutationContext& context,
                                                                      const std::optional<QString>& defaultBranch,
                                                                      const Tab& tab)
{
    if (defaultBranch && !TextTrim::whitespaceAndNewlines(*defaultBranch).isEmpty())
        return defaultBranch;
    if (tab.baseBranchOverride() && !tab.baseBranchOverride()->isEmpty())
        return tab.baseBranchOverride();
    if (context.appSettings().isDefaultBranchEnabled())
        return context.appSettings().defaultBranch();
    return std::nullopt;
}

bool AgentControlPaneCreation::injectionDecision(AgentControlInjectionPolicy policy, std::optional<bool> requested)
{
    switch (policy) {
    case AgentControlInjectionPolicy::Always: return true;
    case AgentControlInjectionPolicy::Never: return false;
    case AgentControlInjectionPolicy::AskOn: return requested.value_or(true);
    case AgentControlInjectionPolicy::AskOff: return requested.value_or(false);
    }
    return false;
}

QCoro::Task<AgentControlMutationResult> AgentControlPaneCreation::createPane(AgentControlMutationContext& context,
                                                                             AgentControlPaneCreateArguments arguments,
                                                                             AgentControlSource source,
                                                                             CancelToken cancel)
{
    AppState& appState = context.appState();
    AppSettings& settings = context.appSettings();

    const std::shared_ptr<Tab> tab = context.visibleTab(arguments.tabID, source, kCreate);
    if (source.scope == AgentControlScope::Pane)
        throw Errors::invalidRequest(QStringLiteral("Pane scope cannot create another pane"));
    const Harness harness = arguments.harness;
    if (harness == Harness::Shell || !settings.activeTools().contains(harnessRawValue(harness)))
        throw Errors::invalidParams(QStringLiteral("Harness is unavailable for pane creation"));
    const std::optional<Profile> profile = resolveProfile(context, arguments.profileID, harness);
    QStringList words = resolveOptions(context, arguments.cliOptions, profile, harness);
    const QMap<QString, QString> environment = resolveEnvironment(context, arguments.environment, profile, harness);
    const bool injection = injectionDecision(settings.agentControlInjectionPolicy(), arguments.agentControlInjectionEnabled);
    const std::optional<QString> defaultBranch = resolveDefaultBranch(context, arguments.defaultBranch, *tab);
    const WorktreeBaseRef baseRef = arguments.baseRef.value_or(settings.worktreeBaseRef());
    const QString ref = TextTrim::whitespaceAndNewlines(arguments.worktreeRef);
    if (ref.isEmpty())
        throw Errors::invalidParams(QStringLiteral("Worktree reference must not be empty"));
    const std::shared_ptr<PaneSetupLaunch> launch = context.paneLaunch();
    if (!launch)
        throw Errors::internalError(QStringLiteral("Pane creation is not available"));
    cancel.throwIfCancelled();

    // Everything the waits need is copied: the router's objects are the only ones held by reference.
    const std::optional<GitCommandRunner::Options> gitOptions = context.gitOptions();
    const GitCommandRunner git = context.gitRunner(tab->directory());
    auto tabIsOpen = [&appState, tab] { return appState.tab(tab->id()) == tab; };

    QCoro::Task<void> checking = AgentControlWorktreeGuard::checkRefs(git, ref, defaultBranch, cancel);
    co_await std::move(checking);
    cancel.throwIfCancelled();
    if (!tabIsOpen())
        throw Errors::invalidParams(QStringLiteral("Tab was not found"));

    // A cancel can stop git after it made the worktree; the folder tells.
    const QString prospective = AgentControlWorktreeGuard::prospectiveFolder(tab->directory(), ref);
    const bool prospectiveExisted = creationEntryExists(prospective);
    const WorktreeResolver resolver =
        gitOptions ? WorktreeResolver(tab->directory(), *gitOptions) : WorktreeResolver(tab->directory());
    std::optional<ResolvedWorktree> resolved;
    bool resolutionCancelled = false;
    try {
        QCoro::Task<ResolvedWorktree> resolving = resolver.resolveOrAttachWorktree(ref, defaultBranch, baseRef, cancel);
        resolved = co_await std::move(resolving);
    } catch (const Cancelled&) {
        resolutionCancelled = true;
    }
    if (resolutionCancelled) {
        if (!prospectiveExisted && WorktreeResolver::isWorktreeCheckout(prospective)) {
            QCoro::Task<void> removal = removeCreated(tab, prospective, gitOptions);
            co_await std::move(removal);
        }
        throw Cancelled();
    }

    std::exception_ptr refused;
    try {
        QCoro::Task<void> confirming = AgentControlWorktreeGuard::checkResolved(git, *resolved, cancel);
        co_await std::move(confirming);
    } catch (...) {
        refused = std::current_exception();
    }
    const bool cancelled = cancel.isCancelled();
    const bool tabGone = !tabIsOpen();
    if (refused || cancelled || tabGone) {
        if (resolved->wasCreated) {
            QCoro::Task<void> removal = removeCreated(tab, resolved->checkoutURL, gitOptions);
            co_await std::move(removal);
        }
        if (cancelled)
            throw Cancelled();
        if (refused)
            std::rethrow_exception(refused);
        throw Errors::invalidParams(QStringLiteral("Tab was not found"));
    }

    // From here on nothing waits: the pane, its selection and both saves happen together.
    if (appState.isCheckoutInUse(tab->directory(), resolved->checkoutURL, std::nullopt))
        throw Errors::invalidRequest(QStringLiteral("A pane with this worktree is already open"));
    const bool managed = isManaged(*resolved, settings.existingWorktreeManagement(), arguments.manageExistingWorktree);

    appState.switchToTab(tab->id(), settings.focusModeTabSwitchBehavior());
    tab->setFocusedPane(std::nullopt, QStringLiteral("agent_control_pane_created"));
    const std::shared_ptr<Pane> pane = PaneSetup::addPaneWithLoadingState(
        tab, ref, harness, managed, profile ? std::optional<QUuid>(profile->id) : std::nullopt, std::nullopt,
        injection, &settings);
    pane->bindNotifications(&appState, arguments.priority.value_or(false));
    appState.setActivePane(pane->id());
    context.saveSession();

    // The terminal quotes every argument, so the name goes as it is.
    if (settings.autoSetSessionName() && harness == Harness::Claude && !words.contains(QStringLiteral("--name"))
        && !words.contains(QStringLiteral("-n")))
        words += {QStringLiteral("--name"), tab->name() + QLatin1Char('/') + resolved->paneTitle};
    PaneSetup::completeSetup(tab, pane, *resolved, managed, words, environment,
                             profile ? profile->statusLineConfig : std::nullopt, &settings, *launch);
    context.saveSession();

    AgentControlMutationResult result;
    result.operation = kCreate;
    result.status = QStringLiteral("succeeded");
    if (const std::optional<PaneSetupState>& state = pane->setupState(); state && state->isFailed()) {
        result.status = QStringLiteral("failed");
        result.error = state->error();
    }
    result.tabID = tab->id();
    result.paneID = pane->id();
    result.activeTabID = appState.activeTabID();
    result.activePaneID = appState.activePaneID();
    result.pane = context.snapshots().paneSnapshot(*pane);
    context.recordOutcome(kCreate, result.status, source,
                          {{QStringLiteral("target.tab.id"), Uuid::format(tab->id())},
                           {QStringLiteral("target.pane.id"), Uuid::format(pane->id())}});
    co_return result;
}

} // namespace zenquil
