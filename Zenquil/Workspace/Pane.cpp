/*
 * Keeps the observable state of one pane and carries the events of its terminal and status monitor
 * into the workspace as notifications. The setters change a field and signal it, while the install
 * methods swap the terminal or monitor and connect it. Events reach the workspace only once an app
 * state, a tab and the source itself are present, so both installing and binding try to attach the
 * handlers, and whichever comes last succeeds. From there each event is queued, and its target is
 * looked up again through weak references when the work runs.
 */
#include "Workspace/Pane.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Models/AssignIfChanged.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Settings/NotificationConfig.h"
#include "Support/Async.h"
#include "Support/Uuid.h"

#include <QCoreApplication>

namespace zenquil {

std::shared_ptr<Pane> Pane::create(const Creation& creation)
{
    return std::make_shared<Pane>(PrivateTag{}, creation);
}

// Each pane starts with a fresh restart token. Priority, arguments and environment are not part of
// this list; they arrive later through their setters or bindNotifications().
Pane::Pane(PrivateTag, const Creation& creation)
    : id_(creation.id)
    , name_(creation.name)
    , harness_(creation.harness)
    , worktreeDirectory_(creation.worktreeDirectory)
    , worktreeIsManaged_(creation.worktreeIsManaged)
    , tab_(creation.tab)
    , restartToken_(Uuid::create())
    , profileID_(creation.profileID)
    , scrollbackOverride_(creation.scrollbackOverride)
    , agentControlInjectionEnabled_(creation.agentControlInjectionEnabled)
{
}

Pane::~Pane() = default;

void Pane::setName(const QString& value)
{
    // The field already holds the new value when the signal goes out, so a slot can read it back.
    // Assigning an equal value stays silent, which keeps two views bound to each other from
    // looping.
    if (assignIfChanged(name_, value))
        emit nameChanged();
}

void Pane::setHarness(Harness value)
{
    if (assignIfChanged(harness_, value))
        emit harnessChanged();
}

void Pane::setWorktreeDirectory(const std::optional<QString>& value)
{
    if (assignIfChanged(worktreeDirectory_, value))
        emit worktreeDirectoryChanged();
}

void Pane::setWorktreeIsManaged(bool value)
{
    if (assignIfChanged(worktreeIsManaged_, value))
        emit worktreeIsManagedChanged();
}

AppState* Pane::notificationAppState() const
{
    return notificationAppState_.data();
}

void Pane::setNotificationAppState(AppState* appState)
{
    // Sends no signal and connects nothing by itself. Handlers copy this reference when they are
    // attached, so bindNotifications() attaches them again after changing it.
    notificationAppState_ = appState;
}

void Pane::setIsPriority(bool value)
{
    if (assignIfChanged(isPriority_, value))
        emit isPriorityChanged();
}

void Pane::setIsMerged(bool value)
{
    if (assignIfChanged(isMerged_, value))
        emit isMergedChanged();
}

void Pane::setIsClosed(bool value)
{
    if (assignIfChanged(isClosed_, value))
        emit isClosedChanged();
}

void Pane::setRestartToken(const QUuid& value)
{
    if (assignIfChanged(restartToken_, value))
        emit restartTokenChanged();
}

void Pane::renewRestartToken()
{
    // A new UUID differs from the current one, so this signals a restart even when nothing else
    // about the pane has changed.
    setRestartToken(Uuid::create());
}

void Pane::setProfileID(const std::optional<QUuid>& value)
{
    if (assignIfChanged(profileID_, value))
        emit profileIDChanged();
}

void Pane::setScrollbackOverride(const std::optional<ScrollbackLimit>& value)
{
    if (assignIfChanged(scrollbackOverride_, value))
        emit scrollbackOverrideChanged();
}

void Pane::setExtraArgs(const QStringList& value)
{
    if (assignIfChanged(extraArgs_, value))
        emit extraArgsChanged();
}

void Pane::setExtraEnvVars(const QMap<QString, QString>& value)
{
    if (assignIfChanged(extraEnvVars_, value))
        emit extraEnvVarsChanged();
}

void Pane::setSetupState(const std::optional<PaneSetupState>& value)
{
    // No equality on purpose: every assignment is news to the views.
    setupState_ = value;
    emit setupStateChanged();
}

void Pane::setAgentControlInjectionEnabled(bool value)
{
    if (assignIfChanged(agentControlInjectionEnabled_, value))
        emit agentControlInjectionEnabledChanged();
}

void Pane::setIsRestarting(bool value)
{
    if (assignIfChanged(isRestarting_, value))
        emit isRestartingChanged();
}

AppSettings* Pane::appSettings() const
{
    return appSettings_.data();
}

void Pane::setAppSettings(AppSettings* value)
{
    // Compares with the live pointer: once the settings object is destroyed the stored reference
    // reads as null, and setting null then counts as no change.
    if (appSettings_.data() == value)
        return;
    appSettings_ = value;
    emit appSettingsChanged();
}

void Pane::setUiTestActivityStateOverride(const std::optional<PaneActivityState>& value)
{
    if (assignIfChanged(uiTestActivityStateOverride_, value))
        emit uiTestActivityStateOverrideChanged();
}

void Pane::setOpencodeRaceLossRestarted(bool value)
{
    // The OpenCode values share one struct but are compared and signalled one by one, so a new
    // port does not disturb listeners of the session.
    if (assignIfChanged(opencode_.raceLossRestarted, value))
        emit opencodeRaceLossRestartedChanged();
}

void Pane::setOpencodePort(const std::optional<int>& value)
{
    if (assignIfChanged(opencode_.port, value))
        emit opencodePortChanged();
}

void Pane::setCursorAgentControlPluginDirectory(const std::optional<QString>& value)
{
    if (assignIfChanged(cursorAgent_.agentControlPluginDirectory, value))
        emit cursorAgentControlPluginDirectoryChanged();
}

void Pane::setOpencodeSessionID(const std::optional<QString>& value)
{
    if (assignIfChanged(opencode_.sessionID, value))
        emit opencodeSessionIDChanged();
}

std::optional<QString> Pane::worktreePath() const
{
    // A stored directory wins over the derived one. Without it the path follows from the tab's
    // directory and the pane's current name, so renaming such a pane also changes the result; with
    // neither a directory nor a living tab there is no path.
    if (worktreeDirectory_)
        return worktreeDirectory_;
    if (const std::shared_ptr<Tab> owner = tab())
        return Tab::worktreeDirectoryURL(owner->directory(), name_);
    return std::nullopt;
}

ScrollbackLimit Pane::effectiveScrollback() const
{
    // The nearest choice wins: with an override of 5,000 lines and a settings default of 10,000
    // the pane gets 5,000. The built-in default applies only when the pane has neither an override
    // nor settings.
    if (scrollbackOverride_)
        return *scrollbackOverride_;
    if (const AppSettings* settings = appSettings_.data())
        return settings->defaultScrollback();
    return ScrollbackLimit::finite(ScrollbackLimit::defaultLines);
}

void Pane::installTerminalController(std::shared_ptr<TerminalController> controller)
{
    // Installing the same controller again keeps its handlers and sends no signal. Null is
    // accepted and leaves the pane without a terminal.
    if (controller == terminalController_)
        return;
    // The old controller is shared and may outlive this pane's use of it, so its callbacks are cut
    // while it is still at hand.
    if (terminalController_)
        detachTerminalHandlers(*terminalController_);
    terminalController_ = std::move(controller);
    // Its output takes turns with every other pane's.
    if (terminalController_)
        terminalController_->session()->setOutputScheduler(WorkspaceServices::terminalOutput().get());
    emit terminalControllerChanged();
    attachTerminalNotificationHandlers();
}

void Pane::installStatusLineMonitor(std::unique_ptr<PaneStatusMonitor> monitor)
{
    // Null is ignored rather than treated as a removal; removeStatusLineMonitor() is the way to
    // end up without a monitor.
    if (!monitor)
        return;
    if (monitor.get() == statusLineMonitor_.get()) {
        // Already ours: letting this second owner go would delete it twice.
        (void)monitor.release();
        return;
    }
    // The old monitor is stopped and disconnected before the new one takes its place, so the two
    // never report for the pane at the same time. Listeners see the change signal twice: first
    // with no monitor, then with the new one.
    removeStatusLineMonitor();
    statusLineMonitor_ = std::move(monitor);
    emit statusLineMonitorChanged();
    // Handlers before start, so no event of the new monitor is lost.
    attachStatusLineNotificationHandlers();
    statusLineMonitor_->start();
}

void Pane::removeStatusLineMonitor()
{
    // Stopping comes before disconnecting, so an event sent from within stop() still finds the
    // handlers. Without a monitor the remaining steps do no harm, but the change signal is sent
    // all the same.
    if (statusLineMonitor_)
        statusLineMonitor_->stop();
    detachStatusLineHandlers();
    // Destroy the old monitor after the property no longer names it.
    std::unique_ptr<PaneStatusMonitor> old = std::move(statusLineMonitor_);
    emit statusLineMonitorChanged();
}

namespace {

// Every handler only queues its work for a later turn of the GUI thread, so a callback never
// re-enters the workspace from inside the terminal or monitor. The work re-checks its weak
// references: a late event for a closed pane or tab does nothing.
void later(std::function<void()> work)
{
    // Posted to the application object and not to the pane, so the work itself has to find out
    // whether its pane still exists.
    postTo(QCoreApplication::instance(), std::move(work));
}

// Adds the stop notification unless "notification-settings.json" turns it off; a missing or
// unreadable file counts as on.
void addStopNotification(AppState& appState, const Tab& tab, const Pane& pane, bool NotificationConfig::*setting,
                         PaneAttentionEvent::Source source, const QString& reason)
{
    // Read when the notification is about to be added, so a change made after the event was queued
    // still counts. The member pointer picks the flag: with Claude's flag false in a readable file
    // nothing is added, while without a file the check is skipped.
    if (const std::optional<NotificationConfig> config = WorkspaceServices::notificationSettings()->read()) {
        if (!((*config).*setting))
            return;
    }
    appState.addNotification(pane.id(), pane.name(), tab.id(), tab.name(), pane.isPriority(),
                             PaneAttentionEvent(source, reason));
}

} // namespace

void Pane::bindNotifications(AppState* appState, bool isPriority)
{
    setIsPriority(isPriority);
    setNotificationAppState(appState);
    // Either call does nothing if its source is not installed yet; the install method attaches it
    // later. Binding again replaces the handlers, so events go to the new app state and do not
    // arrive twice.
    attachTerminalNotificationHandlers();
    attachStatusLineNotificationHandlers();
}

void Pane::attachTerminalNotificationHandlers()
{
    if (!notificationAppState_ || !tab() || !terminalController_)
        return;
    // The callbacks are stored in objects that can outlive the pane, so they hold weak references.
    // A strong reference to the tab would let a terminal's callback keep a closed tab alive.
    const QPointer<AppState> weakState = notificationAppState_;
    const std::weak_ptr<Tab> weakTab = tab_;
    const QPointer<Pane> weakPane = this;

    if (TerminalSession* session = terminalController_->session()) {
        const QPointer<TerminalSession> weakSession = session;
        // This is a single slot and not a signal, so assigning it replaces the previous callback.
        // Attaching twice therefore leaves one handler.
        session->onUserInput = [weakState, weakPane, weakSession] {
            // After the key itself is handled, and once its echo is drawn: clearing saves
            // the session, which the echo need not wait for.
            later([weakState, weakPane, weakSession] {
                // Checked again when it runs, because the app state or the pane may go away while
                // the echo is awaited.
                const auto clear = [weakState, weakPane] {
                    if (weakState && weakPane)
                        weakState->clearNotification(weakPane->id());
                };
                // If the session is gone by now there is no echo to wait for, and the notification
                // is cleared at once.
                if (weakSession)
                    weakSession->afterEcho(clear);
                else
                    clear();
            });
        };
    }
    // Other listeners of the terminal keep theirs; only the pane's own is replaced.
    disconnect(terminalController_.get(), &TerminalController::attentionRaised, this, nullptr);
    connect(terminalController_.get(), &TerminalController::attentionRaised, this,
            [weakState, weakTab, weakPane](const PaneAttentionEvent& event) {
                // The event is copied into the queued work, as the signal's reference may not live
                // that long. Names and priority are read on delivery instead, so a rename in
                // between shows up in the notification.
                later([weakState, weakTab, weakPane, event] {
                    const std::shared_ptr<Tab> owner = weakTab.lock();
                    if (!weakState || !owner || !weakPane)
                        return;
                    weakState->addNotification(weakPane->id(), weakPane->name(), owner->id(), owner->name(),
                                               weakPane->isPriority(), event);
                });
            });
}

void Pane::attachStatusLineNotificationHandlers()
{
    if (!notificationAppState_ || !tab() || !statusLineMonitor_)
        return;
    const QPointer<AppState> weakState = notificationAppState_;
    const std::weak_ptr<Tab> weakTab = tab_;
    const QPointer<Pane> weakPane = this;
    // Other listeners of the monitor keep theirs; only the pane's own are replaced.
    detachStatusLineHandlers();
    PaneStatusMonitor* monitor = statusLineMonitor_.get();
    // Remembers each connection, which lets detachStatusLineHandlers() remove exactly these and
    // leave other receivers of the monitor alone.
    const auto listen = [this, monitor](auto signal, auto handler) {
        statusLineConnections_ << connect(monitor, signal, this, std::move(handler));
    };

    const auto onAttention = [weakPane](const PaneAttentionEvent& event) {
        // The terminal is looked up on delivery, so an attention raised before a terminal swap
        // goes to the new one. With no terminal it is dropped.
        later([weakPane, event] {
            // Same road as a bell: through the current terminal's attention handler.
            if (!weakPane || !weakPane->terminalController_)
                return;
            weakPane->terminalController_->raiseAttention(event);
        });
    };
    // Builds a handler in two steps: the outer call fixes the setting, source and text, and the
    // returned function queues the notification each time it is called. Captures are copies,
    // because the handlers outlive this method.
    const auto stopHandler = [weakState, weakTab, weakPane](bool NotificationConfig::*setting,
                                                             PaneAttentionEvent::Source source, QString reason) {
        return [=] {
            later([=] {
                const std::shared_ptr<Tab> owner = weakTab.lock();
                if (weakState && owner && weakPane)
                    addStopNotification(*weakState, *owner, *weakPane, setting, source, reason);
            });
        };
    };
    const auto claudeFinished = stopHandler(&NotificationConfig::isClaudeStopNotificationEnabled,
                                            PaneAttentionEvent::Source::ClaudeStop,
                                            QStringLiteral("Claude finished responding"));
    const auto claudeFailed = stopHandler(&NotificationConfig::isClaudeStopNotificationEnabled,
                                          PaneAttentionEvent::Source::ClaudeStop, QStringLiteral("Claude's turn failed"));
    const auto opencodeFinished =
        stopHandler(&NotificationConfig::isOpencodeStopNotificationEnabled, PaneAttentionEvent::Source::OpenCodeStop,
                    QStringLiteral("OpenCode finished responding"));
    const auto opencodeFailed =
        stopHandler(&NotificationConfig::isOpencodeStopNotificationEnabled, PaneAttentionEvent::Source::OpenCodeStop,
                    QStringLiteral("OpenCode's turn failed"));
    const auto onSessionBound = [weakState, weakPane](const QString& sessionID) {
        later([weakState, weakPane, sessionID] {
            // The session is stored before the save below, so the file can name it. Binding also
            // ends the race episode, which permits one more restart if a port is lost later.
            if (weakPane) {
                weakPane->setOpencodeRaceLossRestarted(false);
                weakPane->setOpencodeSessionID(sessionID);
            }
            // A later launch resumes this session.
            if (weakState)
                WorkspaceServices::sessionSaver()->save(*weakState);
        });
    };
    const auto onPermissionReplied = [weakState, weakPane] {
        later([weakState, weakPane] {
            // Only the permission request is cleared, so a bell or stop notification of the same
            // pane stays.
            if (weakState && weakPane)
                weakState->clearNotification(weakPane->id(), NotificationKind::OpenCodePermissionRequest);
        });
    };
    const auto onPortRaceLost = [weakPane] {
        later([weakPane] {
            if (!weakPane)
                return;
            const std::shared_ptr<Tab> owner = weakPane->tab();
            // The first loss finds the flag false, sets it and restarts. A second loss before a
            // session binds finds it true and stops here, which prevents an endless restart loop;
            // after a binding the next loss restarts again.
            if (!owner || weakPane->opencode().raceLossRestarted)
                return;
            // Restart once per lost race until a session binds again.
            weakPane->setOpencodeRaceLossRestarted(true);
            // The tab's lookup supplies the shared pointer that restartPane() needs, and it also
            // confirms that the pane still belongs to the tab. The flag is set before the restart,
            // so a loss reported during it is already covered.
            if (const std::shared_ptr<Pane> self = owner->pane(weakPane->id()))
                owner->restartPane(self, self->appSettings());
        });
    };
    // The single entry for tool events: it only chooses a handler, and the handlers do the
    // queueing. They are captured by copy, since the connection outlives this method's locals.
    listen(&PaneStatusMonitor::toolEvent, [=](const PaneToolEvent& event) {
        switch (event.kind) {
        case PaneToolEvent::Kind::Attention:
            if (event.attention)
                onAttention(*event.attention);
            break;
        // Every tool other than OpenCode takes the Claude branch, with Claude's setting and text.
        case PaneToolEvent::Kind::TurnEnded:
            // Each tool's stop notification has its own setting and text.
            if (event.tool == Harness::OpenCode)
                event.turnFailed ? opencodeFailed() : opencodeFinished();
            else
                event.turnFailed ? claudeFailed() : claudeFinished();
            break;
        case PaneToolEvent::Kind::SessionBound:
            onSessionBound(event.sessionID);
            break;
        case PaneToolEvent::Kind::PermissionReplied:
            onPermissionReplied();
            break;
        case PaneToolEvent::Kind::PortRaceLost:
            onPortRaceLost();
            break;
        // Activity changes lead to no notification, so they are left to the monitor's other
        // listeners.
        case PaneToolEvent::Kind::ActivityChanged:
            break;
        }
    });
    // One builder serves both outcomes, and the flag fixed here chooses the notification. The
    // title is copied into the queued work, because the signal's string may be gone by then. These
    // notifications do not consult the stop settings.
    const auto prHandler = [weakState, weakTab, weakPane](bool merged) {
        return [=](qint64 number, const QString& title) {
            later([=] {
                const std::shared_ptr<Tab> owner = weakTab.lock();
                if (!weakState || !owner || !weakPane)
                    return;
                if (merged)
                    weakState->addPRMergedNotification(weakPane->id(), weakPane->name(), owner->id(), owner->name(),
                                                       number, title);
                else
                    weakState->addPRClosedNotification(weakPane->id(), weakPane->name(), owner->id(), owner->name(),
                                                       number, title);
            });
        };
    };
    listen(&PaneStatusMonitor::prMerged, prHandler(true));
    listen(&PaneStatusMonitor::prClosed, prHandler(false));
    listen(&PaneStatusMonitor::prReopened, [weakState, weakPane] {
        later([weakState, weakPane] {
            if (!weakState || !weakPane)
                return;
            const QUuid id = weakPane->id();
            // The signal does not say how the pull request had ended, so both kinds are cleared.
            weakState->clearPRMergedNotification(id);
            weakState->clearPRClosedNotification(id);
        });
    });
}

void Pane::detachStatusLineHandlers()
{
    // Uses the stored connections and not the monitor, so it also works when no monitor is
    // installed. Clearing the list keeps a later call from going through stale entries.
    for (const QMetaObject::Connection& connection : std::as_const(statusLineConnections_))
        disconnect(connection);
    statusLineConnections_.clear();
}

// Takes the controller as an argument because it deals with the one being replaced. The callback
// slot and the signal are separate routes into the workspace, and both have to be closed.
void Pane::detachTerminalHandlers(TerminalController& controller)
{
    // The old terminal must no longer reach the workspace: typing into it or a late bell.
    if (TerminalSession* session = controller.session())
        session->onUserInput = nullptr;
    disconnect(&controller, &TerminalController::attentionRaised, this, nullptr);
}

} // namespace zenquil
