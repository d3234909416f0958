#pragma once

#include "Models/PaneAttentionEvent.h"

#include <QString>
#include <QUuid>

namespace zenquil {

// The desktop-notification service as the workspace reaches it. None of the calls fails toward
// the caller; whether a banner is shown at all is the service's decision. Names and reasons
// are plain text: a back end that renders markup must escape them. GUI thread only.
class SystemNotificationCoordinator {
public:
    virtual ~SystemNotificationCoordinator() = default;

    // Notes the pane's outstanding attention and shows its banner when banners are wanted.
    virtual void postPaneAttentionIfNeeded(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                           const QString& tabName, const QString& reason,
                                           PaneAttentionEvent::Source source) = 0;
    virtual void postPRMergedBannerIfNeeded(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                            const QString& tabName, qint64 prNumber, const QString& prTitle) = 0;
    virtual void postPRClosedBannerIfNeeded(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                            const QString& tabName, qint64 prNumber, const QString& prTitle) = 0;
    // Forgets the pane's outstanding attention at once, then removes its delivered banners
    // ("pane-", "pr-merged-" and "pr-closed-" followed by the pane id).
    virtual void removeDeliveredNotifications(const QUuid& paneID) = 0;
    // Forgets the pane's outstanding attention record only.
    virtual void forgetOutstandingAttention(const QUuid& paneID) = 0;
    // Forgets everything kept about a closed pane: outstanding attention and last chime time.
    // Delivered banners stay.
    virtual void forgetPane(const QUuid& paneID) = 0;
};

} // namespace zenquil
