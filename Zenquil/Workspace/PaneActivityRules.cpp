/*
 * Derives activity states and priority flags afresh on each call from a pane's current fields and
 * the notification list passed in, and stores nothing. A pane's state falls through a series of
 * early returns, so the order of the checks is the precedence. The tab state runs that same
 * derivation for each pane and combines the results, while the two priority flags read the
 * notifications alone.
 */
#include "Workspace/PaneActivityRules.h"

#include "Workspace/Pane.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Workspace/Tab.h"
#include "Platform/Terminal/TerminalController.h"

namespace zenquil {

namespace {

bool hasNotification(const QUuid& paneID, const QList<PaneNotification>& notifications)
{
    for (const PaneNotification& notification : notifications) {
        if (notification.paneID == paneID)
            return true;
    }
    return false;
}

} // namespace

PaneActivityState PaneActivityRules::paneState(const Pane& pane, const QList<PaneNotification>& notifications)
{
    if (pane.uiTestActivityStateOverride())
        return *pane.uiTestActivityStateOverride();
    // Tested before the process, so a pane whose process has ended still shows waiting while its
    // notification is in the list.
    if (hasNotification(pane.id(), notifications))
        return PaneActivityState::Waiting;
    const std::shared_ptr<TerminalController>& controller = pane.terminalController();
    if (!controller || controller->processState().kind() != TerminalController::ProcessState::Kind::Running)
        return PaneActivityState::Idle;
    return runningState(pane.statusLineMonitor());
}

PaneActivityState PaneActivityRules::runningState(const PaneStatusMonitor* monitor)
{
    if (!monitor)
        return PaneActivityState::Idle;
    // Stays empty without data or a session status; an empty optional equals neither string below,
    // so busy is then false.
    std::optional<QString> sessionState;
    if (monitor->currentData() && monitor->currentData()->sessionStatus)
        sessionState = monitor->currentData()->sessionStatus->state;
    // Exact, case-sensitive: any other session status text counts for nothing.
    const bool busy = sessionState == QStringLiteral("busy") || sessionState == QStringLiteral("retry");
    const PaneActivity::State activity = monitor->activity().state;
    // Work outranks a stop: session status "retry" with activity Stopped gives Working.
    if (busy || activity == PaneActivity::State::Working)
        return PaneActivityState::Working;
    if (activity == PaneActivity::State::Stopped)
        return PaneActivityState::Stopped;
    return PaneActivityState::Idle;
}

bool PaneActivityRules::paneIsPriority(const Pane& pane, const QList<PaneNotification>& notifications)
{
    for (const PaneNotification& notification : notifications) {
        // The first match decides: a plain entry followed by a priority one for this pane gives
        // false here, but true in tabIsPriority.
        if (notification.paneID == pane.id())
            return notification.isPriority;
    }
    return false;
}

PaneActivityState PaneActivityRules::tabState(const Tab& tab, const QList<PaneNotification>& notifications)
{
    QList<PaneActivityState> states;
    states.reserve(tab.panes().size());
    for (const std::shared_ptr<Pane>& pane : tab.panes())
        states.append(paneState(*pane, notifications));
    return tabActivityState(states);
}

bool PaneActivityRules::tabIsPriority(const Tab& tab, const QList<PaneNotification>& notifications)
{
    for (const PaneNotification& notification : notifications) {
        if (notification.isPriority && tab.pane(notification.paneID))
            return true;
    }
    return false;
}

} // namespace zenquil
