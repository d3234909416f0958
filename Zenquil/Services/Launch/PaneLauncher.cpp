/*
 * Turns a pane request into a pane whose terminal controller holds a complete pending launch:
 * folder, shell, environment and command line. The controller is what the steps hand on:
 * makeController lays the base, applyToolLaunch adds the tool's part, and prepareAgentControl
 * reads that result and may rewrite or refuse it. Each step builds on what the one before left, so
 * their order is fixed, and the controller goes onto the pane only after the last succeeds.
 * openShellInPane goes the other way, carrying an old controller's settings into a new one without
 * the agent's command.
 */
#include "Services/Launch/PaneLauncher.h"

#include "Models/AgentControlSettings.h"
#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/PaneLaunchCommands.h"
#include "Workspace/PaneLaunchMonitor.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Date.h"
#include "Support/Uuid.h"

namespace zenquil {

namespace {

// Upper bound, in seconds, handed to allocatePort. Running out is not fatal: the port is then
// absent and the OpenCode launch is built without one.
constexpr double kOpenCodePortTimeoutSeconds = 2.0;

} // namespace

PaneLauncher::PaneLauncher(PaneLaunchDependencies dependencies)
    : dependencies_(std::move(dependencies))
{
}

// Works in a fixed order: trace spans, the pane with its settings, the monitor, the controller,
// and last the tab. In a UI test run the pane still gets its monitor and its place in the tab, but
// no controller.
std::shared_ptr<Pane> PaneLauncher::addPane(const std::shared_ptr<Tab>& tab, const AddPaneRequest& request) const
{
    TracingService& tracing = TracingService::shared();
    // An id in the request is kept. value_or evaluates its argument first, so a fresh UUID is made
    // either way and dropped when not needed.
    const QUuid paneID = request.id.value_or(Uuid::create());
    const SpanAttributes identity{
        {QStringLiteral("pane.id"), Uuid::format(paneID)},
        {QStringLiteral("pane.name"), request.name},
        {QStringLiteral("tab.id"), Uuid::format(tab->id())},
        {QStringLiteral("tab.name"), tab->name()},
    };

    // The extra attributes go into a copy, so they do not leak into the later spans built from
    // identity. For the folder /tmp/wt the span carries the result "dir: /tmp/wt" and the path
    // "/tmp/wt".
    if (request.worktreeDirectory) {
        SpanAttributes attributes = identity;
        attributes.insert(QStringLiteral("user_ref"), request.name);
        attributes.insert(QStringLiteral("result"), QStringLiteral("dir: ") + *request.worktreeDirectory);
        attributes.insert(QStringLiteral("path"), *request.worktreeDirectory);
        tracing.record(QStringLiteral("tab.worktree.resolved"), attributes);
    }
    tracing.record(QStringLiteral("tab.pane.added"), identity);

    Pane::Creation creation;
    creation.id = paneID;
    creation.name = request.name;
    creation.harness = request.harness;
    creation.worktreeDirectory = request.worktreeDirectory;
    creation.worktreeIsManaged = request.worktreeIsManaged;
    creation.tab = tab;
    creation.profileID = request.profileID;
    creation.scrollbackOverride = request.scrollbackOverride;
    creation.agentControlInjectionEnabled = request.agentControlInjectionEnabled;
    const std::shared_ptr<Pane> pane = Pane::create(creation);
    // These must be on the pane before the launch steps run: applyToolLaunch reads the OpenCode
    // session back from the pane, not from the request, and prepareAgentControl falls back to the
    // pane's settings when it is given none.
    pane->setAppSettings(request.appSettings);
    pane->setExtraArgs(request.extraArgs);
    pane->setExtraEnvVars(request.extraEnvVars);
    pane->setOpencodeSessionID(request.resumeOpencodeSessionID);

    // Records what was asked for, not how it ended: prepareAgentControl runs later and can still
    // refuse the launch.
    SpanAttributes decision = identity;
    decision.insert(QStringLiteral("agent_control.enabled"),
                    request.agentControlInjectionEnabled ? QStringLiteral("true") : QStringLiteral("false"));
    // Here and for the scope, "default" means that the request came without settings; it is not
    // read from any policy.
    decision.insert(QStringLiteral("agent_control.policy"),
                    request.appSettings
                        ? agentControlInjectionPolicyRawValue(request.appSettings->agentControlInjectionPolicy())
                        : QStringLiteral("default"));
    decision.insert(QStringLiteral("agent_control.scope"),
                    request.appSettings ? agentControlScopeRawValue(request.appSettings->agentControlScope())
                                        : QStringLiteral("default"));
    decision.insert(QStringLiteral("agent_control.source"), QStringLiteral("pane_added"));
    tracing.record(QStringLiteral("agent_control.injection_decision.resolved"), decision);

    const QString workingDirectory = request.worktreeDirectory.value_or(tab->directory());

    // Stays null for a tool without a file monitor, and also when the factory makes none.
    // applyToolLaunch then works with empty launch files.
    PaneLaunchMonitor* agentMonitor = nullptr;
    if (HarnessFacts::of(request.harness).hasFileMonitor())
        agentMonitor = installMonitor(*pane, monitorParameters(*pane, *tab, workingDirectory, request.extraEnvVars));

    if (!dependencies_.uiTesting) {
        const std::shared_ptr<TerminalController> controller = makeController(workingDirectory, request.appSettings);
        // launchArgs, when present, replace extraArgs for this launch only, while the pane keeps
        // the extraArgs set above. A present but empty list counts too and launches without extra
        // arguments.
        applyToolLaunch(*controller, *pane, *tab, workingDirectory, agentMonitor,
                        request.launchArgs.value_or(request.extraArgs), request.extraEnvVars);
        // Has to follow applyToolLaunch, since it takes the command and environment pending on the
        // controller as its input. After a refusal the controller is not installed and the pane
        // carries the failed setup state instead.
        if (prepareAgentControl(*pane, *controller, request.appSettings)) {
            pane->installTerminalController(controller);
            labelForTracing(*controller, *tab, *pane);
        }
    }

    // Appending comes last, so the pane enters the tab with its monitor and its controller or
    // failed state already in place.
    tab->appendPane(pane);
    return pane;
}

void PaneLauncher::openShellInPane(Pane& pane) const
{
    // Holding the shared pointer keeps the old controller alive to the end of the method, even
    // after the pane has been given the new one.
    const std::shared_ptr<TerminalController> old = pane.terminalController();
    if (!old)
        return;

    auto shell = std::make_shared<TerminalController>();
    // Folder, environment and shell are carried over, the agent's command line is not. An absent
    // environment stays absent instead of turning into an empty list.
    shell->setPendingDirectory(old->pendingDirectory());
    if (const std::optional<QStringList>& environment = old->pendingEnvironment())
        shell->setPendingEnvironment(AgentControlLaunchInjection::removingControlEnvironment(*environment));
    shell->setPendingShell(old->pendingShell());

    old->session()->terminate();

    // The agent is gone, and so is whatever it may have passed its token to.
    const std::shared_ptr<Tab> tab = pane.tab();
    // The pane's id alone selects the credential. The names only accompany it; without a tab the
    // call takes the same quiet form that prepareAgentControl uses.
    if (tab)
        dependencies_.credentials->revoke(pane.id(), pane.name(), tab->id(), tab->name());
    else
        dependencies_.credentials->revoke(pane.id(), std::nullopt, std::nullopt, std::nullopt);

    // The folder's path is read from the pane, so the removal must come before the next line
    // clears it.
    dependencies_.agentControl->removeCursorPluginDirectory(pane.cursorAgent().agentControlPluginDirectory);
    pane.setCursorAgentControlPluginDirectory(std::nullopt);
    pane.removeStatusLineMonitor();
    // From here on applyToolLaunch takes the Shell branch for this pane, so a relaunch does not
    // bring the agent back.
    pane.setHarness(Harness::Shell);
    pane.installTerminalController(shell);
    // Renewed last, when the pane already holds the shell's controller.
    pane.renewRestartToken();
}

std::shared_ptr<TerminalController> PaneLauncher::makeController(const QString& workingDirectory,
                                                                 AppSettings* settings) const
{
    auto controller = std::make_shared<TerminalController>();
    // The base of the environment list. Later steps extend or rewrite whatever is pending, so
    // setting it after them would discard their entries.
    controller->setPendingEnvironment(PaneLaunchCommands::hostEnvironment(dependencies_.applicationEnvironment()));
    controller->setPendingDirectory(workingDirectory);
    if (settings)
        controller->setPendingShell(ShellResolver::resolved(settings->preferredShell()));
    return controller;
}

// Ids, names and folder are taken as they are now, so a later rename does not reach these
// parameters. The two callbacks at the end work differently: they look at the pane each time they
// are called.
PaneMonitorParameters PaneLauncher::monitorParameters(const Pane& pane, const Tab& tab,
                                                      const QString& workingDirectory,
                                                      const QMap<QString, QString>& extraEnvVars)
{
    PaneMonitorParameters parameters;
    parameters.paneID = pane.id();
    parameters.paneName = pane.name();
    parameters.workingDirectory = workingDirectory;
    parameters.harness = pane.harness();
    // The moment of preparation. The process starts later, so this time lies before its real
    // start.
    parameters.processStartTime = Date::now();
    parameters.tabID = tab.id();
    parameters.tabName = tab.name();
    parameters.customFieldEnvironment = extraEnvVars;
    // Whichever terminal the pane holds when asked: a restart gives it a new process.
    parameters.paneProcessID = [weak = QPointer<const Pane>(&pane)]() -> qint64 {
        // The weak pointer turns null when the pane is destroyed, so the monitor may safely ask
        // after that. The answer 0 covers a missing pane, a missing controller and any state other
        // than running.
        const TerminalController* controller = weak ? weak->terminalController().get() : nullptr;
        if (!controller || controller->processState().kind() != TerminalController::ProcessState::Kind::Running)
            return 0;
        return controller->processState().pid();
    };
    // Asks whether a process was ever started, not whether it lives. Idle gives pid 0 and false,
    // running gives the pid and true, and any other state gives pid 0 and true.
    parameters.paneProcessStarted = [weak = QPointer<const Pane>(&pane)] {
        const TerminalController* controller = weak ? weak->terminalController().get() : nullptr;
        return controller && controller->processState().kind() != TerminalController::ProcessState::Kind::Idle;
    };
    return parameters;
}

PaneLaunchMonitor* PaneLauncher::installMonitor(Pane& pane, const PaneMonitorParameters& parameters) const
{
    std::unique_ptr<PaneLaunchMonitor> monitor = dependencies_.monitors->makeMonitor(parameters);
    // Taken before the move below, which leaves the unique pointer empty. It is null when no
    // monitor was made, and callers get that null back.
    PaneLaunchMonitor* borrowed = monitor.get();
    // No monitor this time: the previous one (another tool's) must not stay on the pane.
    if (!monitor)
        pane.removeStatusLineMonitor();
    else
        pane.installStatusLineMonitor(std::move(monitor));
    return borrowed;
}

// Builds on the controller's pending environment, so makeController must have run first. The
// caller's extra variables go in before the tool's own entries.
void PaneLauncher::applyToolLaunch(TerminalController& controller, Pane& pane, const Tab& tab,
                                   const QString& workingDirectory, PaneLaunchMonitor* agentMonitor,
                                   const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars) const
{
    const QString paneID = Uuid::format(pane.id());
    const auto appendExtraVariables = [&] {
        controller.setPendingEnvironment(
            PaneLaunchCommands::applyExtraEnvVars(extraEnvVars, controller.pendingEnvironment()));
    };
    // Adds at the end and removes nothing: appending A=2 to a list with A=1 leaves both. Replacing
    // entries by name is done only in configureOpenCodeController.
    const auto append = [&](const QStringList& entries) {
        controller.setPendingEnvironment(controller.pendingEnvironment().value_or(QStringList()) + entries);
    };

    // Without a monitor (no private folder for its files) the tool starts without our hooks.
    const PaneLaunchFiles files = agentMonitor ? agentMonitor->prepareLaunch() : PaneLaunchFiles();
    // There is no default branch, so a compiler's switch warning can point out a Harness value
    // that was added without a case here.
    switch (pane.harness()) {
    case Harness::Claude:
        appendExtraVariables();
        // Of the prepared files only the command file matters to this tool; files.environment is
        // used by the Codex and Cursor branches.
        if (!files.commandFile.isEmpty())
            controller.setPendingCommandArgs(PaneLaunchCommands::claudeCommand(files.commandFile, extraArgs));
        else
            controller.setPendingCommandArgs(PaneLaunchCommands::claudeCommand(extraArgs));
        break;
    case Harness::Codex:
        appendExtraVariables();
        // Without a command file there is nothing for hooks to call, so the pane and tab ids and
        // the hook events are left out as well.
        if (files.commandFile.isEmpty()) {
            controller.setPendingCommandArgs(PaneLaunchCommands::codexCommand(extraArgs));
        } else {
            append(QStringList{QStringLiteral("ZENQUIL_PANE_ID=") + paneID,
                               QStringLiteral("ZENQUIL_TAB_ID=") + Uuid::format(tab.id())}
                   + files.environment);
            QStringList events = PaneLaunchCommands::codexHookEvents();
            // The optional callback narrows the hook events for the environment the tool will get,
            // so it must run after the entries above were appended. If the full list is A, B, C
            // and it returns A, C, the command is built with A, C and the span reports "A,C" as
            // kept and "B" as left out.
            if (dependencies_.codexHookEvents) {
                // Keeps the full list, because the next line overwrites events and the difference
                // is needed for the span.
                const QStringList all = events;
                events = dependencies_.codexHookEvents(controller.pendingEnvironment().value_or(QStringList()));
                QStringList leftOut;
                for (const QString& event : all) {
                    if (!events.contains(event))
                        leftOut << event;
                }
                if (!leftOut.isEmpty())
                    TracingService::shared().record(
                        QStringLiteral("tab.pane.codex_hook_events.limited"),
                        {{QStringLiteral("pane.id"), paneID},
                         {QStringLiteral("pane.name"), pane.name()},
                         {QStringLiteral("tab.id"), Uuid::format(tab.id())},
                         {QStringLiteral("tab.name"), tab.name()},
                         {QStringLiteral("hook_events"), events.join(QLatin1Char(','))},
                         {QStringLiteral("hook_events_left_out"), leftOut.join(QLatin1Char(','))}});
            }
            controller.setPendingCommandArgs(
                PaneLaunchCommands::buildCodexCommand(files.commandFile, events, extraArgs));
        }
        break;
    case Harness::Cursor: {
        appendExtraVariables();
        // The pane's id is passed even without a monitor; files.environment is then empty and adds
        // nothing.
        append(QStringList{QStringLiteral("ZENQUIL_PANE_ID=") + paneID} + files.environment);
        controller.setPendingCommandArgs(PaneLaunchCommands::cursorCommand(extraArgs));
        break;
    }
    case Harness::OpenCode: {
        appendExtraVariables();
        // The launch comes before the monitor here, because the monitor's parameters need the port
        // and the environment that this call returns.
        const OpenCodeLaunch::Result launch =
            configureOpenCodeController(controller, pane, extraArgs, extraEnvVars, pane.opencode().sessionID);
        PaneMonitorParameters parameters = monitorParameters(pane, tab, workingDirectory, extraEnvVars);
        parameters.opencodePort = launch.port;
        parameters.opencodeSessionID = pane.opencode().sessionID;
        parameters.opencodeEnvironment = launch.monitorEnvironment;
        installMonitor(pane, parameters);
        break;
    }
    case Harness::Shell:
        // Clears the command instead of leaving it, so a controller that already carried a tool's
        // command ends up with the bare shell.
        controller.setPendingCommandArgs(std::nullopt);
        break;
    }
}

OpenCodeLaunch::Result PaneLauncher::configureOpenCodeController(TerminalController& controller, Pane& pane,
                                                                 const QStringList& extraArgs,
                                                                 const QMap<QString, QString>& extraEnvVars,
                                                                 const std::optional<QString>& resumeSessionID) const
{
    const std::optional<int> port = dependencies_.allocatePort(kOpenCodePortTimeoutSeconds);
    // Stored even when no port was found, so the pane does not keep the port of an earlier launch.
    pane.setOpencodePort(port);

    // The tab's id and name stay empty for a pane that is no longer in a tab.
    OpenCodeLaunch::Identity identity{pane.id(), pane.name(), {}, {}};
    if (const std::shared_ptr<Tab> tab = pane.tab()) {
        identity.tabID = tab->id();
        identity.tabName = tab->name();
    }
    OpenCodeLaunch::Result launch = OpenCodeLaunch::build(identity, port, extraArgs, extraEnvVars, resumeSessionID,
                                                          dependencies_.generateServerPassword);
    pane.setOpencodeServerPassword(launch.serverPassword);
    pane.setOpencodeLaunchArgs(extraArgs);
    // A restart starts from the previous launch's environment: each entry of this launch takes
    // the place of those of its name, so no stale one is left for the injection to pick.
    QStringList environment = controller.pendingEnvironment().value_or(QStringList());
    for (const QString& entry : launch.environmentEntries) {
        // The prefix is the name with its equals sign: for "PORT=80" it is "PORT=", which removes
        // a pending "PORT=70" but leaves "PORTS=1". Every entry must contain an equals sign;
        // otherwise the prefix would be empty and match the whole pending list.
        const QStringView prefix = QStringView(entry).first(entry.indexOf(QLatin1Char('=')) + 1);
        environment.removeIf([prefix](const QString& pending) { return pending.startsWith(prefix); });
    }
    controller.setPendingEnvironment(environment + launch.environmentEntries);
    controller.setPendingCommandArgs(launch.commandArgs);
    return launch;
}

bool PaneLauncher::prepareAgentControl(Pane& pane, TerminalController& controller, AppSettings* settings) const
{
    AgentControlLaunchInjection::Request request;
    request.paneID = pane.id();
    request.paneName = pane.name();
    if (const std::shared_ptr<Tab> tab = pane.tab()) {
        request.tabID = tab->id();
        request.tabName = tab->name();
    }
    request.harness = pane.harness();
    request.injectionEnabled = pane.agentControlInjectionEnabled();
    // Settings given by the caller win over the pane's own; the result is null when neither
    // exists.
    request.settings = settings ? settings : pane.appSettings();
    // The request takes the pending values and the controller is written only after success, which
    // is how a refusal leaves it unchanged.
    request.commandArgs = controller.pendingCommandArgs();
    request.environment = controller.pendingEnvironment().value_or(QStringList());

    const AgentControlLaunchInjection::Outcome outcome = dependencies_.agentControl->prepare(request);
    if (!outcome.isPrepared()) {
        pane.setSetupState(PaneSetupState::failed(outcome.error()));
        // A refusal after registering would leave a working token behind for a pane that never
        // runs; revoking a pane without one changes nothing. Quietly: no process was started.
        dependencies_.credentials->revoke(pane.id(), std::nullopt, std::nullopt, std::nullopt);
        // The path has to be read for the removal before the pane's record of it is cleared below.
        if (pane.cursorAgent().agentControlPluginDirectory)
            dependencies_.agentControl->removeCursorPluginDirectory(pane.cursorAgent().agentControlPluginDirectory);
        pane.setCursorAgentControlPluginDirectory(std::nullopt);
        return false;
    }

    const AgentControlLaunchInjection::Prepared& prepared = outcome.value();
    // Both values replace the pending ones as a whole, so the prepared environment has to be the
    // full list and not just the additions.
    controller.setPendingCommandArgs(prepared.commandArgs);
    controller.setPendingEnvironment(prepared.environment);
    // A launch without a plugin folder (another tool, no Agent Control) ends the earlier one.
    if (prepared.cursorPluginDirectory != pane.cursorAgent().agentControlPluginDirectory) {
        // Reached only when the two folders differ. Removing without that test would delete the
        // folder this very launch is about to use when it is the same as before.
        if (pane.cursorAgent().agentControlPluginDirectory)
            dependencies_.agentControl->removeCursorPluginDirectory(pane.cursorAgent().agentControlPluginDirectory);
        pane.setCursorAgentControlPluginDirectory(prepared.cursorPluginDirectory);
    }
    return true;
}

// Passes the names and ids once, at launch; nothing here follows a later rename of the tab or
// pane.
void PaneLauncher::labelForTracing(TerminalController& controller, const Tab& tab, const Pane& pane)
{
    TerminalSession* session = controller.session();
    session->setTelemetryTabName(tab.name());
    session->setTelemetryTabUUID(tab.id());
    session->setTelemetryPaneName(pane.name());
    session->setTelemetryPaneUUID(pane.id());
}

} // namespace zenquil
