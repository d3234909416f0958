/*
 * Creates a pane for a caller in one coroutine. Scope and harness are checked first, then the
 * profile is resolved, because the option and environment resolvers start from it and lay the
 * caller's inputs on top. The finished request goes to the workspace's own creation, which is
 * awaited. Its refusals are translated into the errors a caller sees, while a pane that was added
 * but failed its setup comes back as a result with a failed status.
 */
#include "AgentControl/Router/AgentControlPaneCreation.h"

#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlWorktreeGuard.h"
#include "Models/AppSettings.h"
#include "Support/TextTrim.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceCreation.h"


namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

const QString kCreate = QStringLiteral("panes_create");

} // namespace

QList<AgentControlMutationTool> AgentControlPaneCreation::tools()
{
    // The first false lets callers without global scope in; createPane itself turns pane callers
    // away. The second leaves the tool's session write flag off.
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
    // An id that did not parse matches no profile and is reported as not found.
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const Profile& profile) { return id && profile.id == *id; });
    if (found == profiles.end())
        throw Errors::invalidParams(QStringLiteral("Profile was not found"));
    // The resolvers below use the catalogues of the requested harness, so a profile made for
    // another one is refused rather than partly applied.
    if (found->harness != harness)
        throw Errors::invalidParams(QStringLiteral("Profile harness does not match"));
    return *found;
}

QStringList AgentControlPaneCreation::resolveOptions(const AgentControlMutationContext& context,
                                                     const std::optional<QList<AgentControlCLIOptionInput>>& inputs,
                                                     const std::optional<Profile>& profile, Harness harness)
{
    const QList<CLIOptionConfig> catalog = context.optionCatalog(harness);
    // Keyed by option id, so an input replaces the entry that came from the profile or the
    // defaults. With a profile the default-on options are not consulted: one that the profile
    // lacks stays off unless an input enables it.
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
    // Applied in order, so the last input for an id wins. Each replaces the whole entry, and
    // nothing of the profile's value is merged in.
    for (const AgentControlCLIOptionInput& input : inputs.value_or(QList<AgentControlCLIOptionInput>())) {
        const auto option = std::find_if(catalog.begin(), catalog.end(),
                                         [&](const CLIOptionConfig& o) { return o.id == input.id; });
        if (option == catalog.end())
            throw Errors::invalidParams(QStringLiteral("Unknown CLI option: ") + input.id);
        // Applies even to an input that would only switch the option off.
        if (!option->isAvailable)
            throw Errors::invalidParams(QStringLiteral("CLI option ") + input.id + QStringLiteral(" is unavailable for ") +
                                        AgentControlHarnessInjectionError::toolName(harness));
        selected.insert(option->id, ProfileCLIOption{option->id, input.enabled, input.value, input.values, false});
    }

    QStringList words;
    // Walking the catalogue gives a fixed word order, which a QHash does not have. With a
    // catalogue of A, B, C and both C and A enabled, A's words come before C's. Selected entries
    // whose id is not in the catalogue add no words.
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
        // Refused whether the input would set the variable or disable it.
        if (variable->isAppControlled)
            throw Errors::invalidRequest(QStringLiteral("App-controlled environment variables cannot be overridden"));
        // An enabled input is inserted as given, even with an empty value, whereas an empty
        // profile variable was skipped above. A disabled one takes the profile's variable out:
        // profile A=1 with A disabled leaves no A.
        if (input.enabled)
            environment.insert(input.id, input.value);
        else
            environment.remove(input.id);
    }
    return environment;
}

// The arguments, source and token are taken by value because the coroutine still needs them after
// its wait. The context is only a reference, so it must outlive the coroutine.
QCoro::Task<AgentControlMutationResult> AgentControlPaneCreation::createPane(AgentControlMutationContext& context,
                                                                             AgentControlPaneCreateArguments arguments,
                                                                             AgentControlSource source,
                                                                             CancelToken cancel)
{
    AppState& appState = context.appState();
    AppSettings& settings = context.appSettings();

    // Looked up before the pane scope refusal, so an error about the tab itself is reported first.
    const std::shared_ptr<Tab> tab = context.visibleTab(arguments.tabID, source, kCreate);
    if (source.scope == AgentControlScope::Pane)
        throw Errors::invalidRequest(QStringLiteral("Pane scope cannot create another pane"));
    const Harness harness = arguments.harness;
    // A plain shell is refused even if the settings list it as active.
    if (harness == Harness::Shell || !settings.activeTools().contains(harnessRawValue(harness)))
        throw Errors::invalidParams(QStringLiteral("Harness is unavailable for pane creation"));
    const std::optional<Profile> profile = resolveProfile(context, arguments.profileID, harness);

    PaneCreationRequest request;
    request.tab = tab;
    request.harness = harness;
    request.profileID = profile ? std::optional<QUuid>(profile->id) : std::nullopt;
    request.extraArgs = resolveOptions(context, arguments.cliOptions, profile, harness);
    request.extraEnvVars = resolveEnvironment(context, arguments.environment, profile, harness);
    // What the caller asked: the creation applies the policy and the branch's fallbacks.
    request.agentControlInjectionRequested = arguments.agentControlInjectionEnabled;
    request.baseBranch = arguments.defaultBranch;
    request.baseRef = arguments.baseRef;
    // " feature " becomes "feature", and a reference of nothing but whitespace becomes empty and
    // is refused below.
    request.name = TextTrim::whitespaceAndNewlines(arguments.worktreeRef);
    if (request.name.isEmpty())
        throw Errors::invalidParams(QStringLiteral("Worktree reference must not be empty"));
    request.isPriority = arguments.priority.value_or(false);
    // Stays optional, because an omitted answer is not the same as false: the undecided refusal
    // below asks the caller to supply one.
    request.manageExistingWorktree = arguments.manageExistingWorktree;
    // Every check comes before the pane appears: a refusal is the call's error.
    request.showWhileResolving = false;
    request.focusReason = QStringLiteral("agent_control_pane_created");
    request.cancel = cancel;

    WorkspaceCreation::PaneDependencies dependencies;
    dependencies.launch = context.paneLaunch();
    if (!dependencies.launch)
        throw Errors::internalError(QStringLiteral("Pane creation is not available"));
    dependencies.gitOptions = context.gitOptions();
    // Passed as functions for the creation to call, since this coroutine never sees the resolved
    // worktree itself.
    dependencies.checkRefs = &AgentControlWorktreeGuard::checkRefs;
    dependencies.checkResolved = &AgentControlWorktreeGuard::checkResolved;
    // Last check made here before the creation starts; from then on the copy of the token in the
    // request carries the cancellation.
    cancel.throwIfCancelled();

    std::shared_ptr<Pane> pane;
    std::optional<WorkspaceCreation::Refusal> refusal;
    try {
        // Both structs are moved from here, so nothing below may read them; the result uses the
        // separate tab variable instead.
        WorkspaceCreation::PaneCreation creation =
            WorkspaceCreation::createPane(appState, settings, std::move(request), std::move(dependencies));
        pane = co_await std::move(creation.finished);
    } catch (const WorkspaceCreation::Refusal& refused) {
        // Copied so that the mapping can run outside the handler. Exceptions of other types pass
        // through to the caller unchanged.
        refusal = refused;
    }
    if (refusal) {
        using Kind = WorkspaceCreation::Refusal::Kind;
        // To the caller a closed pane reads the same as a closed tab. The last two kinds leave the
        // switch and are reported with the refusal's own message.
        switch (refusal->kind()) {
        case Kind::CheckoutInUse:
            throw Errors::invalidRequest(QStringLiteral("A pane with this worktree is already open"));
        case Kind::TakeoverUndecided:
            throw Errors::invalidRequest(QStringLiteral("manageExistingWorktree is required for an existing worktree"));
        case Kind::TabClosed:
        case Kind::PaneClosed: throw Errors::invalidParams(QStringLiteral("Tab was not found"));
        case Kind::ToolMissing:
        case Kind::TakeoverCancelled: break;
        }
        throw Errors::invalidRequest(refusal->message());
    }
    // Finishing with neither a pane nor a refusal is answered like a closed tab.
    if (!pane)
        throw Errors::invalidParams(QStringLiteral("Tab was not found"));

    AgentControlMutationResult result;
    result.operation = kCreate;
    result.status = QStringLiteral("succeeded");
    // The pane exists by now, so a failed setup changes only the status and error. The ids and
    // snapshot are still returned, which lets the caller name the pane in later calls.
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
