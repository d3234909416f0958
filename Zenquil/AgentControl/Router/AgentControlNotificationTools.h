#pragma once

#include "AgentControl/Router/AgentControlMutationTool.h"
#include "AgentControl/Router/AgentControlNotificationAckArguments.h"
#include "Models/PaneNotification.h"

#include <QList>

namespace zenquil {

// "notifications_acknowledge": takes the user to a notification's pane and clears that
// pane's notifications, for any caller that can see the notification.
class AgentControlNotificationTools {
public:
    static QList<AgentControlMutationTool> tools();

    // The notification with this id when the caller may see it: a pane caller its own pane's,
    // a tab caller its own tab's. Not found (also for an id that is no UUID) before out of scope.
    static PaneNotification visibleNotification(const AgentControlMutationContext& context, const QString& id,
                                                const AgentControlSource& source, const QString& operation);

private:
    static AgentControlMutationResult acknowledgeNotification(AgentControlMutationContext& context,
                                                              const AgentControlNotificationAckArguments& arguments,
                                                              const AgentControlSource& source);
};

} // namespace zenquil
