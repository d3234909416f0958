/*
 * Reads the live workspace and settings and copies them into the records that are sent to callers.
 * The methods that take a source ask filters_ or its static helper what that caller may see, then
 * pass each item to a per-item method that makes no such check. Pane activity is worked out as
 * text, and tabSnapshot turns it back into states to sum up the tab. Extra-argument values and the
 * values of a profile's variables are withheld on the way, so new fields that carry either need
 * the same treatment.
 */
#include "AgentControl/Snapshots/AgentControlSnapshotBuilder.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Models/PaneActivity.h"
#include "Models/PaneActivityState.h"
#include "Platform/Terminal/TerminalController.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Workspace/Tab.h"

namespace zenquil {

namespace {

// Idle leaves the switch and shares the final return, so a value outside the listed cases also
// reads as "idle".
QString activityText(PaneActivityState state)
{
    switch (state) {
    case PaneActivityState::Working:
        return QStringLiteral("working");
    case PaneActivityState::Stopped:
        return QStringLiteral("stopped");
    case PaneActivityState::Waiting:
        return QStringLiteral("waiting");
    case PaneActivityState::Idle:
        break;
    }
    return QStringLiteral("idle");
}

// Reverses activityText. The two must agree on each word: a text not known here counts as idle, so
// a new state added on one side alone would vanish from the tab's summary.
PaneActivityState activityState(const QString& text)
{
    if (text == QLatin1String("working"))
        return PaneActivityState::Working;
    if (text == QLatin1String("stopped"))
        return PaneActivityState::Stopped;
    if (text == QLatin1String("waiting"))
        return PaneActivityState::Waiting;
    return PaneActivityState::Idle;
}

QString lifecycleText(PaneActivity::State lifecycle)
{
    switch (lifecycle) {
    case PaneActivity::State::Working:
        return QStringLiteral("working");
    case PaneActivity::State::Stopped:
        return QStringLiteral("stopped");
    case PaneActivity::State::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// A folder as a plain path: trailing slashes dropped, the root kept.
QString fileSystemPath(QString path)
{
    // The size check keeps the root: "/a/b//" becomes "/a/b", while "///" stops at "/". An empty
    // path stays empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The result points into the list passed in, so it may be used only while that list is alive and
// unchanged. Null covers both a pane without a profile and an id that no longer matches one.
const Profile* profileWithID(const QList<Profile>& profiles, const std::optional<QUuid>& id)
{
    if (!id)
        return nullptr;
    for (const Profile& profile : profiles) {
        if (profile.id == *id)
            return &profile;
    }
    return nullptr;
}

// Copies what the settings know about an option. The enabled flag, chosen values and pane-creation
// flag keep their defaults here; profileSnapshot is where those get filled.
AgentControlCLIOptionSnapshot catalogueOption(const CLIOptionConfig& option)
{
    AgentControlCLIOptionSnapshot snapshot;
    snapshot.id = option.id;
    snapshot.label = option.label;
    snapshot.description = option.description;
    snapshot.isAvailable = option.isAvailable;
    snapshot.isDefaultEnabled = option.isDefaultEnabled;
    snapshot.isUserAdded = option.isUserAdded;
    snapshot.customIsStringType = option.customIsStringType;
    snapshot.presetValues = option.presetValues;
    snapshot.allowsMultipleValues = option.allowsMultipleValues;
    return snapshot;
}

AgentControlEnvironmentCatalogSnapshot catalogueVariable(const EnvVarConfig& variable)
{
    // Filled by position, so this order must match the record's. Several neighbours are flags, and
    // swapping two of them would still compile.
    return {variable.id,          variable.label,       variable.description,    variable.isAvailable,
            variable.isDefaultEnabled, variable.isUserAdded, variable.isAppControlled};
}

} // namespace

// The references are kept, not copies, so the workspace and settings must outlive the builder.
AgentControlSnapshotBuilder::AgentControlSnapshotBuilder(const AppState& appState, const AppSettings& appSettings)
    : appState_(appState)
    , appSettings_(appSettings)
    , filters_(appState, appSettings)
{
}

AgentControlWorkspaceSnapshot AgentControlSnapshotBuilder::workspaceSnapshot(const AgentControlSource& source) const
{
    AgentControlWorkspaceSnapshot snapshot;
    for (const std::shared_ptr<Tab>& tab : filters_.visibleTabs(source))
        snapshot.tabs.append(tabSnapshot(*tab, source));

    // The active ids are matched against the tabs already gathered, not copied straight from the
    // workspace, so a caller never learns the id of an active tab or pane outside its scope. A
    // pane caller in the active tab gets activeTabID, but activePaneID only when its own pane is
    // the active one.
    const std::optional<QUuid>& activeTabID = appState_.activeTabID();
    const std::optional<QUuid>& activePaneID = appState_.activePaneID();
    for (const AgentControlTabSnapshot& tab : std::as_const(snapshot.tabs)) {
        if (!activeTabID || tab.id != *activeTabID)
            continue;
        snapshot.activeTabID = tab.id;
        for (const AgentControlPaneSnapshot& pane : tab.panes) {
            if (activePaneID && pane.id == *activePaneID) {
                snapshot.activePaneID = pane.id;
                break;
            }
        }
        break;
    }
    return snapshot;
}

AgentControlTabSnapshot AgentControlSnapshotBuilder::tabSnapshot(const Tab& tab, const AgentControlSource& source) const
{
    AgentControlTabSnapshot snapshot;
    snapshot.id = tab.id();
    snapshot.name = tab.name();
    snapshot.directory = fileSystemPath(tab.directory());
    snapshot.baseBranchOverride = tab.baseBranchOverride();

    // Collects the states of visible panes only. A pane caller therefore gets a tab activity based
    // on its own pane, and a busy neighbour does not show through.
    QList<PaneActivityState> states;
    for (const std::shared_ptr<Pane>& pane : AgentControlScopeFilters::visiblePanes(tab, source)) {
        AgentControlPaneSnapshot paneRecord = paneSnapshot(*pane);
        states.append(activityState(paneRecord.activity));
        // The focused id is given only when that pane is among the visible ones. The comparison
        // has to come before the append below, which moves the record away.
        if (tab.focusedPaneID() && paneRecord.id == *tab.focusedPaneID())
            snapshot.focusedPaneID = paneRecord.id;
        snapshot.panes.append(std::move(paneRecord));
    }
    snapshot.activity = activityText(tabActivityState(states));
    return snapshot;
}

AgentControlPaneSnapshot AgentControlSnapshotBuilder::paneSnapshot(const Pane& pane) const
{
    AgentControlPaneSnapshot snapshot;
    snapshot.id = pane.id();
    snapshot.name = pane.name();
    snapshot.harness = pane.harness();
    snapshot.worktreeIsManaged = pane.worktreeIsManaged();
    snapshot.profileID = pane.profileID();
    snapshot.agentControlInjectionEnabled = pane.agentControlInjectionEnabled();
    snapshot.processState = processState(pane);
    snapshot.activity = paneActivity(pane);

    // A setup state that is present but not failed means loading. Only the outcome is copied, not
    // the failure's details.
    if (const std::optional<PaneSetupState>& setup = pane.setupState())
        snapshot.setupState = setup->isFailed() ? QStringLiteral("failed") : QStringLiteral("loading");
    if (const std::optional<QString> path = pane.worktreePath())
        snapshot.worktreePath = fileSystemPath(*path);

    // The pane's profile id was copied above whether or not it still names a profile. When it does
    // not, the name stays absent and the layout falls back to the settings.
    const Profile* profile = profileWithID(appSettings_.profiles(), pane.profileID());
    if (profile)
        snapshot.profileName = profile->name;

    // One entry per argument, in the original order, so the number and position of arguments
    // remain visible even where the text is withheld.
    snapshot.extraArgs.reserve(pane.extraArgs().size());
    for (const QString& argument : pane.extraArgs())
        snapshot.extraArgs.append(redactedExtraArgument(argument));

    if (const PaneStatusMonitor* monitor = pane.statusLineMonitor())
        snapshot.statusData = monitor->currentData();
    // The layout in effect: the profile's own if it has one, otherwise the one from the settings.
    // The field is thus set for each pane built here.
    snapshot.statusLineConfig = profile && profile->statusLineConfig ? *profile->statusLineConfig
                                                                     : appSettings_.statusLineConfig();
    return snapshot;
}

AgentControlProfileSnapshot AgentControlSnapshotBuilder::profileSnapshot(const Profile& profile)
{
    AgentControlProfileSnapshot snapshot;
    snapshot.id = profile.id;
    snapshot.name = profile.name;
    snapshot.harness = profile.harness;
    snapshot.statusLineConfig = profile.statusLineConfig;
    for (const ProfileCLIOption& option : profile.cliOptions) {
        AgentControlCLIOptionSnapshot entry;
        entry.id = option.id;
        // The label repeats the id and the description is a fixed text, because this method reads
        // the profile alone and does not look in the settings' catalogue.
        entry.label = option.id;
        entry.description = QStringLiteral("Profile CLI option");
        entry.isAvailable = true;
        entry.isEnabled = option.isEnabled;
        entry.value = option.value;
        entry.values = option.values;
        entry.showOnPaneCreate = option.showOnPaneCreate;
        snapshot.cliOptions.append(std::move(entry));
    }
    // The last member says whether a value is set, not what it is: a variable holding "abc" gives
    // true, an empty one false.
    for (const ProfileEnvVar& variable : profile.envVars)
        snapshot.environment.append({variable.id, variable.isEnabled, variable.showOnPaneCreate, !variable.value.isEmpty()});
    return snapshot;
}

QList<AgentControlProfileSnapshot> AgentControlSnapshotBuilder::profileSnapshots(const AgentControlSource& source) const
{
    QList<AgentControlProfileSnapshot> snapshots;
    for (const Profile& profile : filters_.visibleProfiles(source))
        snapshots.append(profileSnapshot(profile));
    return snapshots;
}

QList<AgentControlHarnessSnapshot> AgentControlSnapshotBuilder::harnessSnapshots() const
{
    QList<AgentControlHarnessSnapshot> snapshots;
    for (Harness harness : allHarnesses()) {
        AgentControlHarnessSnapshot snapshot;
        snapshot.harness = harness;
        snapshot.displayName = harnessDisplayName(harness);
        // A tool that is switched off is still listed, with its catalogue and isEnabled false. The
        // settings keep active tools by raw value, hence the conversion before the lookup.
        snapshot.isEnabled = appSettings_.activeTools().contains(harnessRawValue(harness));
        for (const CLIOptionConfig& option : appSettings_.cliOptions(harness))
            snapshot.cliOptions.append(catalogueOption(option));
        for (const EnvVarConfig& variable : appSettings_.envVarOptions(harness))
            snapshot.environment.append(catalogueVariable(variable));
        snapshots.append(std::move(snapshot));
    }
    return snapshots;
}

AgentControlStatusLineSnapshot AgentControlSnapshotBuilder::statusLineSnapshot(const AgentControlSource& source) const
{
    AgentControlStatusLineSnapshot snapshot;
    // A profile without its own layout still gets an entry, with the configuration absent.
    for (const Profile& profile : filters_.visibleProfiles(source))
        snapshot.profileConfigurations.append({profile.id, profile.name, profile.statusLineConfig});
    for (const std::shared_ptr<Tab>& tab : filters_.visibleTabs(source)) {
        for (const std::shared_ptr<Pane>& pane : AgentControlScopeFilters::visiblePanes(*tab, source))
            snapshot.panes.append(paneStatusSnapshot(*pane));
    }
    // Only a global caller receives the shared layout as such; for others the field keeps its
    // default.
    if (source.scope == AgentControlScope::Global)
        snapshot.globalConfiguration = appSettings_.statusLineConfig();
    return snapshot;
}

AgentControlPaneStatusSnapshot AgentControlSnapshotBuilder::paneStatusSnapshot(const Pane& pane) const
{
    AgentControlPaneStatusSnapshot snapshot;
    snapshot.paneID = pane.id();
    // A pane that has no tab keeps the null id in tabID.
    if (const std::shared_ptr<Tab> tab = pane.tab())
        snapshot.tabID = tab->id();
    const PaneStatusMonitor* monitor = pane.statusLineMonitor();
    // Without a monitor the data is absent, the lifecycle reads "unknown" and the working flag
    // below is false.
    snapshot.data = monitor ? monitor->currentData() : std::nullopt;
    // The wire keeps a field per tool: each is that tool's view of the monitor's one activity.
    snapshot.claudeLifecycle = lifecycleText(monitor ? monitor->claudeLifecycle() : PaneActivity::State::Unknown);
    snapshot.isOpenCodeWorking = monitor && monitor->isOpenCodeWorking();
    return snapshot;
}

QList<AgentControlNotificationSnapshot>
AgentControlSnapshotBuilder::notificationSnapshots(const AgentControlSource& source) const
{
    QList<AgentControlNotificationSnapshot> snapshots;
    for (const PaneNotification& notification : appState_.notifications()) {
        // Compares the ids stored in the entry and does not go through filters_, so an entry still
        // counts when its pane or tab can no longer be found. For a pane caller the pane id alone
        // decides.
        const bool admitted = source.scope == AgentControlScope::Global
            || (source.scope == AgentControlScope::Tab && notification.tabID == source.tabID)
            || (source.scope == AgentControlScope::Pane && notification.paneID == source.paneID);
        if (admitted)
            snapshots.append(AgentControlNotificationSnapshot::from(notification));
    }
    return snapshots;
}

QString AgentControlSnapshotBuilder::redactedExtraArgument(const QString& argument)
{
    // A value passed as its own argument has no dash, so the pair "--token", "abc" comes out as
    // "--token", "<redacted>".
    if (!argument.startsWith(QLatin1Char('-')))
        return QStringLiteral("<redacted>");
    // A short flag may carry its value glued on ("-psecret"); only the flag letter is kept.
    if (argument.size() > 2 && argument[1] != QLatin1Char('-') && argument[2] != QLatin1Char('='))
        return argument.left(2) + QStringLiteral("<redacted>");
    // Cuts at the first equals sign, so "--env=A=b" becomes "--env=<redacted>". The form "-p=x"
    // also arrives here, since the check above lets it through, and becomes "-p=<redacted>". With
    // no equals sign the argument is a bare flag and stays whole.
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    if (equals < 0)
        return argument;
    return argument.left(equals) + QStringLiteral("=<redacted>");
}

// The order of the checks sets the priority: a pending notification wins over everything, even an
// exited process, then come not running, working and stopped.
QString AgentControlSnapshotBuilder::paneActivity(const Pane& pane) const
{
    for (const PaneNotification& notification : appState_.notifications()) {
        if (notification.paneID == pane.id())
            return QStringLiteral("waiting");
    }
    const std::shared_ptr<TerminalController>& controller = pane.terminalController();
    // Checked before the monitor is read, so status left over from a process that has ended cannot
    // make the pane look busy.
    if (!controller || controller->processState().kind() != TerminalController::ProcessState::Kind::Running)
        return QStringLiteral("idle");
    const PaneStatusMonitor* monitor = pane.statusLineMonitor();
    if (!monitor)
        return QStringLiteral("idle");
    // Only the tools whose facts say so count here (Cursor's lifecycle is deliberately left out).
    const PaneActivity& activity = monitor->activity();
    const PaneActivity::State state =
        HarnessFacts::of(activity.tool).activityForAgents ? activity.state : PaneActivity::State::Unknown;
    const std::optional<StatusLineData>& data = monitor->currentData();
    // Each level may be missing; an empty result equals neither text below, so the tool's state
    // then decides alone.
    const std::optional<QString> session = data && data->sessionStatus ? data->sessionStatus->state : std::nullopt;
    // The session status can only raise the answer to working: with state Stopped and session
    // "retry" the pane is "working". It also counts for a tool whose own state was set to Unknown
    // above.
    if (session == QStringLiteral("busy") || session == QStringLiteral("retry") || state == PaneActivity::State::Working)
        return QStringLiteral("working");
    if (state == PaneActivity::State::Stopped)
        return QStringLiteral("stopped");
    return QStringLiteral("idle");
}

// A pane without a controller and one whose process is idle give the same text, so the two cannot
// be told apart from the record.
QString AgentControlSnapshotBuilder::processState(const Pane& pane)
{
    const std::shared_ptr<TerminalController>& controller = pane.terminalController();
    if (!controller)
        return QStringLiteral("idle");
    switch (controller->processState().kind()) {
    case TerminalController::ProcessState::Kind::Running:
        return QStringLiteral("running");
    case TerminalController::ProcessState::Kind::Exited:
        return QStringLiteral("exited");
    case TerminalController::ProcessState::Kind::Idle:
        break;
    }
    return QStringLiteral("idle");
}

} // namespace zenquil
