/*
 * Registers one tool that finishes without waiting and carries it out: the id is matched against
 * the app's notifications, the caller's scope is checked, and only then is the app state asked to
 * acknowledge. Failures leave as thrown errors, so the success record and the result are reached
 * only once the app state has accepted.
 */
#include "AgentControl/Router/AgentControlNotificationTools.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

// Names the operation in errors, the record and the result. tools() spells it again as a plain
// literal because immediate() takes a const char*, so the two must change together.
const QString kAcknowledge = QStringLiteral("notifications_acknowledge");

} // namespace

QList<AgentControlMutationTool> AgentControlNotificationTools::tools()
{
    return {AgentControlMutationTool::immediate("notifications_acknowledge", false, &acknowledgeNotification)};
}

PaneNotification AgentControlNotificationTools::visibleNotification(const AgentControlMutationContext& context,
                                                                    const QString& id, const AgentControlSource& source,
                                                                    const QString& operation)
{
    const std::optional<QUuid> parsed = Uuid::parse(id);
    const QList<PaneNotification>& notifications = context.appState().notifications();
    // An id that did not parse matches no entry, so it ends in the same error as an unknown one.
    const auto found = std::find_if(notifications.begin(), notifications.end(),
                                    [&](const PaneNotification& entry) { return parsed && entry.id == *parsed; });
    if (found == notifications.end())
        throw Errors::invalidParams(QStringLiteral("Notification was not found"));
    // Stays true for a scope that is neither pane nor tab, so such a caller may see any
    // notification.
    bool visible = true;
    if (source.scope == AgentControlScope::Pane)
        visible = found->paneID == source.paneID;
    else if (source.scope == AgentControlScope::Tab)
        visible = found->tabID == source.tabID;
    if (!visible)
        throw Errors::invalidRequest(operation + QStringLiteral(" target is outside scope"));
    return *found;
}

AgentControlMutationResult AgentControlNotificationTools::acknowledgeNotification(
    AgentControlMutationContext& context, const AgentControlNotificationAckArguments& arguments,
    const AgentControlSource& source)
{
    // Held as a copy, because acknowledging clears notifications from the app's list while these
    // ids are still needed for the record and the result.
    const PaneNotification notification =
        visibleNotification(context, arguments.notificationID, source, kAcknowledge);
    AppState& appState = context.appState();
    if (!appState.acknowledgeNotification(notification.id))
        throw Errors::invalidRequest(QStringLiteral("Notification target no longer exists"));
    context.recordSucceeded(kAcknowledge, source,
                            {{QStringLiteral("target.tab.id"), Uuid::format(notification.tabID)},
                             {QStringLiteral("target.pane.id"), Uuid::format(notification.paneID)},
                             {QStringLiteral("notification.id"), Uuid::format(notification.id)}});

    AgentControlMutationResult result;
    result.operation = kAcknowledge;
    result.status = QStringLiteral("succeeded");
    result.tabID = notification.tabID;
    result.paneID = notification.paneID;
    result.activeTabID = appState.activeTabID();
    result.activePaneID = appState.activePaneID();
    result.acknowledgedNotificationID = notification.id;
    return result;
}

} // namespace zenquil
