/*
 * Holds the state behind the form that opens a new pane or refreshes an existing one, and turns it
 * into a PaneCreationRequest. prepareForPresentation fills the fields first; choosing a profile or
 * tool later rebuilds the option and variable states, which are maps keyed by id over the catalog
 * of the selected tool. Visibility, validation, previews and the request are computed from those
 * fields on each call, so nothing computed is cached. A field setter emits that field's own
 * signal, while derivedStateChanged reports changes in the settings, workspace, checkouts or found
 * tools that the computed values read.
 */
#include "Workspace/NewPane/NewPaneFormModel.h"

#include "Models/AgentControlSettings.h"
#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Workspace/AppState.h"
#include "Models/AssignIfChanged.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceCreation.h"
#include "Platform/Git/WorktreeNaming.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Support/PathEntry.h"
#include "Support/TextTrim.h"

#include <QLocale>
#include <QSet>

namespace zenquil {

namespace {

// Picks the catalog rows shown at first. Without a profile these are the available ones. With a
// profile, an entry counts when it is enabled or marked showOnPaneCreate, and isAvailable is not
// consulted. The result keeps catalog order, not profile order, and profile entries whose id is
// not in the catalog drop out. Catalog A, B, C with profile entries C (enabled), A
// (showOnPaneCreate) and B (neither) gives A, C.
template <class Config, class Entry>
QList<Config> visibleByProfile(const QList<Config>& catalog, const std::optional<Profile>& profile,
                               const QList<Entry>& entries)
{
    QList<Config> result;
    if (!profile) {
        for (const Config& c : catalog) {
            if (c.isAvailable)
                result.append(c);
        }
        return result;
    }
    QSet<QString> shown;
    for (const Entry& e : entries) {
        if (e.isEnabled || e.showOnPaneCreate)
            shown.insert(e.id);
    }
    for (const Config& c : catalog) {
        if (shown.contains(c.id))
            result.append(c);
    }
    return result;
}

// The complement of the visible list, matched by id and in the order of `all`. Every catalog row
// therefore lands in either the visible or the hidden list, never in both.
template <class Config>
QList<Config> withoutIDs(const QList<Config>& all, const QList<Config>& visible)
{
    QSet<QString> ids;
    for (const Config& c : visible)
        ids.insert(c.id);
    QList<Config> result;
    for (const Config& c : all) {
        if (!ids.contains(c.id))
            result.append(c);
    }
    return result;
}

} // namespace

NewPaneFormModel::NewPaneFormModel(AppState& appState, AppSettings& appSettings, std::shared_ptr<Tab> tab,
                                   std::shared_ptr<Pane> refreshingPane, QObject* parent)
    : QObject(parent)
    , appState_(&appState)
    , appSettings_(&appSettings)
    , tab_(std::move(tab))
    , refreshingPane_(std::move(refreshingPane))
{
    // The computed members read these; the sheet redraws when one moves.
    const auto derived = [this] { emit derivedStateChanged(); };
    AppSettings* s = &appSettings;
    // A braced list in a range-for needs one common type, so a signal with a different parameter
    // list cannot be added here and needs its own connect call.
    for (auto signal : {&AppSettings::activeToolsChanged, &AppSettings::profilesChanged,
                        &AppSettings::isPriorityNotificationsEnabledChanged,
                        &AppSettings::agentControlInjectionPolicyChanged,
                        &AppSettings::existingWorktreeManagementChanged})
        connect(s, signal, this, derived);
    connect(s, &AppSettings::cliOptionsChanged, this, derived);
    connect(s, &AppSettings::envVarOptionsChanged, this, derived);
    // Duplicate names are looked up in every tab on the same folder.
    connect(&appState, &AppState::tabsChanged, this, [this] { watchWorkspace(); });
    // Passes false so that construction sets up the connections without emitting; no listener can
    // be attached to this object yet.
    watchWorkspace(false);
}

NewPaneFormModel::~NewPaneFormModel() = default;

// Rebuilds the per-tab and per-pane connections from scratch, so that repeated calls never leave a
// signal connected twice. It also runs from Tab::panesChanged, one of the connections it drops.
// The tabsChanged connection made in the constructor is not in workspaceConnections_ and has to
// stay out of it, or later tab changes would go unnoticed.
void NewPaneFormModel::watchWorkspace(bool notify)
{
    for (const QMetaObject::Connection& c : workspaceConnections_)
        disconnect(c);
    workspaceConnections_.clear();
    QList<std::shared_ptr<Tab>> tabs = appState_ ? appState_->tabs() : QList<std::shared_ptr<Tab>>{};
    // The form's own tab may be absent from the workspace list. It is watched all the same,
    // because the path preview and the checkout lookup read its directory.
    if (tab_ && !tabs.contains(tab_))
        tabs.append(tab_);
    for (const std::shared_ptr<Tab>& t : tabs) {
        // A pane added or removed may carry a name the duplicate check looks at.
        workspaceConnections_ << connect(t.get(), &Tab::panesChanged, this, [this] { watchWorkspace(); });
        // The duplicate check compares tab directories, so a changed directory can make a name
        // free or taken without any pane changing.
        workspaceConnections_ << connect(t.get(), &Tab::directoryChanged, this,
                                         &NewPaneFormModel::derivedStateChanged);
        for (const std::shared_ptr<Pane>& pane : t->panes())
            workspaceConnections_ << connect(pane.get(), &Pane::nameChanged, this,
                                             &NewPaneFormModel::derivedStateChanged);
    }
    if (notify)
        emit derivedStateChanged();
}

// ---- Stored fields ----

void NewPaneFormModel::setSessionInput(const QString& value)
{
    // validationError, canSubmit and the path preview also depend on this text, but no
    // derivedStateChanged follows, so whoever displays them has to listen to this signal as well.
    if (assignIfChanged(sessionInput_, value))
        emit sessionInputChanged();
}

// Changes the tool alone. The option and variable states still belong to the previous tool
// afterwards; chooseHarness is the call that rebuilds them too.
void NewPaneFormModel::setSelectedHarness(Harness value)
{
    if (assignIfChanged(selectedHarness_, value))
        emit selectedHarnessChanged();
}

// Stores the id without checking that such a profile exists and without applying it; chooseProfile
// does both steps.
void NewPaneFormModel::setSelectedProfileID(const std::optional<QUuid>& value)
{
    if (assignIfChanged(selectedProfileID_, value))
        emit selectedProfileIDChanged();
}

void NewPaneFormModel::setOptionStates(const QMap<QString, OptionState>& value)
{
    if (assignIfChanged(optionStates_, value))
        emit optionStatesChanged();
}

void NewPaneFormModel::setEnvVarStates(const QMap<QString, OptionState>& value)
{
    if (assignIfChanged(envVarStates_, value))
        emit envVarStatesChanged();
}

void NewPaneFormModel::setIsPriority(bool value)
{
    if (assignIfChanged(isPriority_, value))
        emit isPriorityChanged();
}

void NewPaneFormModel::setAgentControlInjectionEnabled(bool value)
{
    if (assignIfChanged(agentControlInjectionEnabled_, value))
        emit agentControlInjectionEnabledChanged();
}

void NewPaneFormModel::setScrollbackOverride(const std::optional<ScrollbackLimit>& value)
{
    if (assignIfChanged(scrollbackOverride_, value))
        emit scrollbackOverrideChanged();
}

void NewPaneFormModel::setScrollbackLinesText(const QString& value)
{
    if (assignIfChanged(scrollbackLinesText_, value))
        emit scrollbackLinesTextChanged();
}

// ---- Rows ----

OptionState NewPaneFormModel::defaultState(const CLIOptionConfig& option)
{
    return OptionState{option.isDefaultEnabled, QString(), {}};
}

OptionState NewPaneFormModel::defaultState(const EnvVarConfig& variable)
{
    // The default value is filled in even when the variable is off by default, unlike in
    // initializeOptionStatesFromGlobal, which stores an empty value in that case.
    return OptionState{variable.isDefaultEnabled, variable.defaultValue, {}};
}

// Reading an option that has no stored state yields its catalog default without storing it, so the
// map holds just what was applied or set explicitly.
OptionState NewPaneFormModel::optionState(const CLIOptionConfig& option) const
{
    const auto it = optionStates_.constFind(option.id);
    return it != optionStates_.cend() ? *it : defaultState(option);
}

void NewPaneFormModel::setOptionState(const QString& optionID, const OptionState& state)
{
    // The comparison is with the stored entry, not with the default. Setting an option to its
    // default for the first time therefore still stores it and emits.
    const auto it = optionStates_.constFind(optionID);
    if (it != optionStates_.cend() && *it == state)
        return;
    optionStates_.insert(optionID, state);
    emit optionStatesChanged();
}

OptionState NewPaneFormModel::envVarState(const EnvVarConfig& variable) const
{
    const auto it = envVarStates_.constFind(variable.id);
    return it != envVarStates_.cend() ? *it : defaultState(variable);
}

void NewPaneFormModel::setEnvVarState(const QString& variableID, const OptionState& state)
{
    const auto it = envVarStates_.constFind(variableID);
    if (it != envVarStates_.cend() && *it == state)
        return;
    envVarStates_.insert(variableID, state);
    emit envVarStatesChanged();
}

// ---- Computed ----

QList<Harness> NewPaneFormModel::activeToolList() const
{
    return appSettings_ ? appSettings_->activeHarnesses() : QList<Harness>{};
}

QList<CLIOptionConfig> NewPaneFormModel::activeOptions() const
{
    return appSettings_ ? appSettings_->cliOptions(selectedHarness_) : QList<CLIOptionConfig>{};
}

QList<EnvVarConfig> NewPaneFormModel::currentEnvVarOptions() const
{
    if (!appSettings_ || !HarnessFacts::of(selectedHarness_).hasEnvVars())
        return {};
    return appSettings_->envVarOptions(selectedHarness_);
}

// Returns a copy, looked up anew on each call, so edits to the profile in the settings show at
// once. An id that matches no profile gives nothing, and the form then behaves as if none were
// selected although the id is kept.
std::optional<Profile> NewPaneFormModel::selectedProfile() const
{
    if (!selectedProfileID_ || !appSettings_)
        return std::nullopt;
    for (const Profile& profile : appSettings_->profiles()) {
        if (profile.id == *selectedProfileID_)
            return profile;
    }
    return std::nullopt;
}

QList<CLIOptionConfig> NewPaneFormModel::defaultVisibleCLIOptions(const QList<CLIOptionConfig>& catalog,
                                                                  const std::optional<Profile>& profile)
{
    // The empty list merely supplies the entry type when there is no profile; visibleByProfile
    // returns before reading it.
    return visibleByProfile(catalog, profile, profile ? profile->cliOptions : QList<ProfileCLIOption>{});
}

QList<EnvVarConfig> NewPaneFormModel::defaultVisibleEnvVars(const QList<EnvVarConfig>& catalog,
                                                            const std::optional<Profile>& profile)
{
    return visibleByProfile(catalog, profile, profile ? profile->envVars : QList<ProfileEnvVar>{});
}

QList<CLIOptionConfig> NewPaneFormModel::visibleCLIOptions() const
{
    return defaultVisibleCLIOptions(activeOptions(), selectedProfile());
}

QList<EnvVarConfig> NewPaneFormModel::visibleEnvVars() const
{
    return defaultVisibleEnvVars(currentEnvVarOptions(), selectedProfile());
}

QList<CLIOptionConfig> NewPaneFormModel::hiddenCLIOptions() const
{
    const QList<CLIOptionConfig> all = activeOptions();
    return withoutIDs(all, defaultVisibleCLIOptions(all, selectedProfile()));
}

QList<EnvVarConfig> NewPaneFormModel::hiddenEnvVarOptions() const
{
    const QList<EnvVarConfig> all = currentEnvVarOptions();
    return withoutIDs(all, defaultVisibleEnvVars(all, selectedProfile()));
}

// Compares the stored states with each entry of the profile and stops at the first difference.
// Having no profile, or a tool other than the profile's, counts as modified, since there is then
// nothing the form could match.
bool NewPaneFormModel::isFormModifiedFromProfile() const
{
    const std::optional<Profile> profile = selectedProfile();
    if (!profile || selectedHarness_ != profile->harness)
        return true;
    const QList<CLIOptionConfig> options = activeOptions();
    for (const ProfileCLIOption& entry : profile->cliOptions) {
        const auto it = optionStates_.constFind(entry.id);
        // A profile entry without a stored state counts as a difference; the catalog default is
        // not substituted here.
        if (it == optionStates_.cend() || it->enabled != entry.isEnabled)
            return true;
        // An entry without a value matches only an empty text. With no value in the profile, a
        // stored "high" is a change and a stored "" is not.
        if (entry.value ? it->value != *entry.value : !it->value.isEmpty())
            return true;
        // Stays false when the catalog no longer has the option, so its expected list is seeded as
        // for a single-value option.
        bool allowsMultiple = false;
        for (const CLIOptionConfig& option : options) {
            if (option.id == entry.id) {
                allowsMultiple = option.allowsMultipleValues;
                break;
            }
        }
        if (it->values != entry.seededValues(allowsMultiple))
            return true;
    }
    for (const ProfileEnvVar& entry : profile->envVars) {
        const auto it = envVarStates_.constFind(entry.id);
        if (it == envVarStates_.cend() || it->enabled != entry.isEnabled || it->value != entry.value)
            return true;
    }
    return false;
}

QString NewPaneFormModel::trimmedSessionInput() const
{
    return TextTrim::whitespaceAndNewlines(sessionInput_);
}

void NewPaneFormModel::setToolFound(Harness tool, bool found)
{
    // Both sides are equal exactly when the set already agrees with the report: found and not in
    // the set, or not found and already in it. A tool counts as found until it is reported
    // missing.
    if (missingTools_.contains(tool) == !found)
        return;
    if (found)
        missingTools_.remove(tool);
    else
        missingTools_.insert(tool);
    emit derivedStateChanged();
}

std::optional<QString> NewPaneFormModel::validationError() const
{
    // A missing tool is reported before any problem with the name, even while the name is still
    // empty. A refresh skips this check.
    if (!isRefreshing() && missingTools_.contains(selectedHarness_))
        return WorkspaceCreation::toolMissingMessage(selectedHarness_);
    const QString t = trimmedSessionInput();
    // A refreshed pane keeps whatever name it has; the field cannot be edited then.
    if (t.isEmpty() || isRefreshing())
        return std::nullopt;
    // Text with a slash is taken as a ref, such as origin/feature. It skips both the character
    // rules and the duplicate check below.
    if (t.contains(QLatin1Char('/')) || t.startsWith(QStringLiteral("refs/")))
        return std::nullopt;
    if (!WorktreeNaming::isValidWorktreeName(t))
        return QStringLiteral("Name may only contain letters, digits, dots, underscores, and dashes. "
                              "For a branch, use a ref such as origin/feature.");
    if (appState_ && tab_) {
        for (const std::shared_ptr<Tab>& candidate : appState_->tabs()) {
            // The same name is allowed in tabs on different folders. Folder and name are compared
            // as exact text, and the form's own tab takes part if it is in the workspace.
            if (candidate->directory() != tab_->directory())
                continue;
            for (const std::shared_ptr<Pane>& pane : candidate->panes()) {
                if (pane->name() == t)
                    return QStringLiteral("A pane with this worktree is already open.");
            }
        }
    }
    return std::nullopt;
}

// An empty name gives no validation error, so it has to be ruled out separately here. A refresh
// needs no more than one active tool, since its name is not validated.
bool NewPaneFormModel::canSubmit() const
{
    if (activeToolList().isEmpty())
        return false;
    if (isRefreshing())
        return true;
    return !trimmedSessionInput().isEmpty() && !validationError();
}

void NewPaneFormModel::setCheckouts(const QList<GitWorktreeListEntry>& checkouts)
{
    // checkouts_ is empty until the first call, which is different from holding an empty list. A
    // first call with no checkouts is therefore still a change and emits.
    if (checkouts_ == checkouts)
        return;
    checkouts_ = checkouts;
    emit derivedStateChanged();
}

// Finds the existing checkout that the typed name would take over, or nothing when a managed
// worktree would be used or made instead. It gives nothing until setCheckouts has supplied a list.
std::optional<QString> NewPaneFormModel::existingCheckoutToTakeOver() const
{
    const QString t = trimmedSessionInput();
    if (!tab_ || !checkouts_ || t.isEmpty())
        return std::nullopt;
    // The resolution's order: a managed worktree of that name comes before any listed one.
    const WorktreeResolver resolver(tab_->directory());
    // This looks at the disk on each call, so the answer can change without any signal. The
    // validity test comes first, so text such as origin/feature is never turned into a folder
    // path.
    if (WorktreeNaming::isValidWorktreeName(t) && PathEntry::exists(resolver.worktreeDirectory(t)))
        return std::nullopt;
    const std::optional<GitWorktreeListEntry> entry = WorktreeNaming::preferWorktreeEntry(t, *checkouts_);
    if (!entry)
        return std::nullopt;
    // A matching entry is not enough: one that the resolver does not mark as an external takeover
    // gets the ordinary managed path in the preview.
    const ResolvedWorktree resolved = resolver.attached(*entry);
    if (!resolved.isExternalTakeover)
        return std::nullopt;
    return resolved.processDirectory;
}

// Builds display text, not a path to open. For a folder named app and the name fix it reads
// app/.zenquil/worktrees/fix, with a placeholder while the name is empty. A takeover shows the
// checkout's own path, or the short folder name when that is the tab's directory.
QString NewPaneFormModel::worktreePathPreview() const
{
    const QString t = trimmedSessionInput();
    const QString folder = tab_ ? WorktreeNaming::folderName(tab_->directory()) : QString();
    const std::optional<QString> takenOver = existingCheckoutToTakeOver();
    if (!takenOver)
        return folder + QStringLiteral("/.zenquil/worktrees/") + (t.isEmpty() ? QStringLiteral("<name>") : t);
    // An existing checkout outside the managed folder (the repository's own, typically) is
    // used where it is; only whether to manage it can be asked.
    const QString shown =
        WorktreeResolver::isSamePath(tab_->directory(), *takenOver) ? folder : *takenOver;
    if (appSettings_ && appSettings_->existingWorktreeManagement() == ExistingWorktreeManagement::Ask)
        return shown + QStringLiteral(" (existing checkout: you will be asked whether to manage it)");
    return shown + QStringLiteral(" (existing checkout)");
}

PaneCreationSummary NewPaneFormModel::paneCreationSummary() const
{
    PaneCreationSummary summary;
    // Walks the whole catalog, so an option that is switched on is listed even while its row is
    // hidden and also counts towards hiddenOptionCount.
    for (const CLIOptionConfig& option : activeOptions()) {
        if (optionState(option).enabled)
            summary.enabledFlags.append(option.id);
    }
    for (const EnvVarConfig& variable : currentEnvVarOptions()) {
        if (envVarState(variable).enabled)
            summary.enabledEnvVarNames.append(variable.id);
    }
    summary.hiddenOptionCount = int(hiddenCLIOptions().size());
    summary.hiddenEnvVarCount = int(hiddenEnvVarOptions().size());
    return summary;
}

QString NewPaneFormModel::advancedSettingsSummary() const
{
    QStringList parts;
    if (appSettings_ && appSettings_->isPriorityNotificationsEnabled())
        parts.append(isPriority_ ? QStringLiteral("Priority on") : QStringLiteral("Priority off"));
    // Shows the outcome after the policy is applied, which can differ from the position of the
    // switch.
    parts.append(effectiveAgentControlInjection() ? QStringLiteral("Control on") : QStringLiteral("Control off"));
    if (!scrollbackOverride_)
        parts.append(QStringLiteral("Global scrollback"));
    else
        parts.append(QLocale().toString(scrollbackOverride_->effectiveLines()) + QStringLiteral(" lines"));
    return parts.join(QStringLiteral(" \u2022 "));
}

// ---- Option states ----

void NewPaneFormModel::applyProfileOrDefaults()
{
    // Replaces both maps completely, so edits made before the call are lost. Catalog options the
    // profile does not mention get no state and read as their catalog default from then on.
    const std::optional<Profile> profile = selectedProfile();
    if (!profile) {
        initializeOptionStatesFromGlobal();
        return;
    }
    // The catalog lookups below follow the profile's tool.
    setSelectedHarness(profile->harness);
    const QList<CLIOptionConfig> options = activeOptions();
    QMap<QString, OptionState> states;
    for (const ProfileCLIOption& entry : profile->cliOptions) {
        // Stays null when the catalog lacks the id, and the draft is then made without it.
        // Otherwise it points into the local options list, which must outlive this loop.
        const CLIOptionConfig* option = nullptr;
        for (const CLIOptionConfig& candidate : options) {
            if (candidate.id == entry.id) {
                option = &candidate;
                break;
            }
        }
        const ProfileOptionDraft draft = entry.draft(option);
        states.insert(entry.id, OptionState{draft.enabled, draft.value, draft.values});
    }
    setOptionStates(states);

    QMap<QString, OptionState> variables;
    for (const ProfileEnvVar& entry : profile->envVars)
        variables.insert(entry.id, OptionState{entry.isEnabled, entry.value, {}});
    setEnvVarStates(variables);
}

void NewPaneFormModel::initializeOptionStatesFromGlobal()
{
    QMap<QString, OptionState> states;
    for (const CLIOptionConfig& option : activeOptions()) {
        // Unavailable options get no stored state here, and without a profile visibleByProfile
        // leaves them out of the visible rows.
        if (!option.isAvailable)
            continue;
        // A refresh without a profile picks the tool's previous conversation up again.
        const bool resume = isRefreshing() && option.id == QStringLiteral("--continue");
        states.insert(option.id, OptionState{option.isDefaultEnabled || resume, QString(), {}});
    }
    setOptionStates(states);

    QMap<QString, OptionState> variables;
    for (const EnvVarConfig& variable : currentEnvVarOptions()) {
        if (!variable.isAvailable)
            continue;
        // A variable that is off by default starts with an empty value, so switching it on does
        // not bring its default value with it.
        variables.insert(variable.id, OptionState{variable.isDefaultEnabled,
                                                  variable.isDefaultEnabled ? variable.defaultValue : QString(), {}});
    }
    setEnvVarStates(variables);
}

// The catalog, not the map, fixes the order of the arguments, and states for ids outside the
// catalog are ignored. An option without a state uses its default: with A on by default and unset,
// and B stored as on, the result is A's arguments followed by B's.
QStringList NewPaneFormModel::buildExtraArgs(const QList<CLIOptionConfig>& options,
                                             const QMap<QString, OptionState>& states)
{
    QStringList args;
    for (const CLIOptionConfig& option : options) {
        const auto it = states.constFind(option.id);
        const OptionState state = it != states.cend() ? *it : defaultState(option);
        if (state.enabled)
            args.append(option.commandLineArguments(state.value, state.values));
    }
    return args;
}

QStringList NewPaneFormModel::buildExtraArgs() const
{
    QStringList args = buildExtraArgs(activeOptions(), optionStates_);
    // A refreshed OpenCode pane continues its known session. A --session argument already produced
    // by the options takes precedence, so it is not passed twice.
    if (refreshingPane_ && selectedHarness_ == Harness::OpenCode && refreshingPane_->opencode().sessionID
        && !args.contains(QStringLiteral("--session")))
        args << QStringLiteral("--session") << *refreshingPane_->opencode().sessionID;
    return args;
}

QMap<QString, QString> NewPaneFormModel::buildExtraEnvVars() const
{
    QMap<QString, QString> result;
    for (const EnvVarConfig& variable : currentEnvVarOptions()) {
        const OptionState state = envVarState(variable);
        if (!state.enabled)
            continue;
        // Surrounding spaces and tabs are cut, and a variable left blank is omitted rather than
        // set to an empty value: " 8080 " is passed as 8080, while three spaces pass nothing.
        const QString value = TextTrim::spacesAndTabs(state.value);
        if (!value.isEmpty())
            result.insert(variable.id, value);
    }
    return result;
}

// ---- Submission ----

bool NewPaneFormModel::effectiveAgentControlInjection() const
{
    if (!appSettings_)
        return agentControlInjectionEnabled_;
    return WorkspaceCreation::injectionDecision(appSettings_->agentControlInjectionPolicy(),
                                                agentControlInjectionEnabled_);
}

std::optional<ScrollbackLimit> NewPaneFormModel::effectiveScrollback() const
{
    // No override (the global setting applies) and an unlimited one carry no line count, so the
    // typed text is ignored for both.
    if (!scrollbackOverride_ || scrollbackOverride_->isUnlimited())
        return scrollbackOverride_;
    // A readable count in the text field replaces the stored number and is clamped to the
    // permitted range. Text that does not parse leaves the stored override in force.
    if (const std::optional<qint64> typed = ScrollbackLimit::parseLineCount(scrollbackLinesText_))
        return ScrollbackLimit::finite(ScrollbackLimit::clamp(*typed));
    return scrollbackOverride_;
}

PaneCreationRequest NewPaneFormModel::makeRequest() const
{
    PaneCreationRequest request;
    request.tab = tab_;
    request.refreshingPane = refreshingPane_;
    request.name = trimmedSessionInput();
    request.harness = selectedHarness_;
    request.profileID = selectedProfileID_;
    request.extraArgs = buildExtraArgs();
    request.extraEnvVars = buildExtraEnvVars();
    // The switch as the user left it; the creation applies the policy.
    request.agentControlInjectionRequested = agentControlInjectionEnabled_;
    // Uses the typed line count when there is one, so a number still in the text field reaches the
    // request without having been stored as an override first.
    request.scrollbackOverride = effectiveScrollback();
    request.isPriority = isPriority_;
    return request;
}

void NewPaneFormModel::finishSubmission()
{
    // Clears the name before asking for dismissal, so that a form shown again does not start with
    // the name just used. The other fields keep their values.
    setSessionInput(QString());
    emit dismissRequested();
}

// ---- Handlers ----

void NewPaneFormModel::prepareForPresentation()
{
    // The refreshed pane's values must be in place before the tool check and before
    // applyProfileOrDefaults at the end, which builds the states from the chosen profile and tool.
    if (refreshingPane_) {
        setSessionInput(refreshingPane_->name());
        setSelectedHarness(refreshingPane_->harness());
        setSelectedProfileID(refreshingPane_->profileID());
        setScrollbackOverride(refreshingPane_->scrollbackOverride());
    }
    const QList<Harness> tools = activeToolList();
    if (!tools.contains(selectedHarness_))
        setSelectedHarness(tools.isEmpty() ? Harness::Claude : tools.first());

    // The switch starts at what the creation would decide with nothing asked but the
    // refreshed pane's own choice.
    if (appSettings_)
        setAgentControlInjectionEnabled(WorkspaceCreation::injectionDecision(
            appSettings_->agentControlInjectionPolicy(),
            refreshingPane_ ? std::optional<bool>(refreshingPane_->agentControlInjectionEnabled()) : std::nullopt));

    // A new pane without a selection takes the first profile whose tool is active, and applying it
    // also switches the tool. With Claude and OpenCode active and an OpenCode profile first, the
    // form opens on OpenCode. A refreshed pane that had no profile stays without one.
    if (!refreshingPane_ && !selectedProfileID_ && appSettings_) {
        for (const Profile& profile : appSettings_->profiles()) {
            if (tools.contains(profile.harness)) {
                setSelectedProfileID(profile.id);
                break;
            }
        }
    }
    applyProfileOrDefaults();
}

// Passing no id returns to the catalog defaults of the tool currently selected; a profile may
// switch the tool as well.
void NewPaneFormModel::chooseProfile(const std::optional<QUuid>& profileID)
{
    setSelectedProfileID(profileID);
    applyProfileOrDefaults();
}

// The selected profile stays selected. Its entries are not applied to the new tool, and
// isFormModifiedFromProfile reports true while the tool differs from the profile's.
void NewPaneFormModel::chooseHarness(Harness harness)
{
    setSelectedHarness(harness);
    initializeOptionStatesFromGlobal();
}

} // namespace zenquil
