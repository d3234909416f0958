/*
 * Makes a list entry from an attention event, and turns any entry into the one line shown for it.
 */
#include "Models/PaneNotification.h"

#include "Support/Uuid.h"

namespace zenquil {

QString PaneNotification::displayReason() const
{
    // Both conditions count: a pull-request entry without a number falls through to the reason,
    // and a number on an attention entry is ignored.
    if (prNumber && (kind == NotificationKind::PRMerged || kind == NotificationKind::PRClosed)) {
        const QString outcome = kind == NotificationKind::PRMerged ? QStringLiteral(" merged") : QStringLiteral(" closed");
        return QStringLiteral("PR #") + QString::number(*prNumber) + outcome;
    }
    if (reason)
        return *reason;
    return QStringLiteral("Attention needed");
}

PaneNotification PaneNotification::attention(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                             const QString& tabName, bool isPriority, const PaneAttentionEvent& event)
{
    PaneNotification entry;
    entry.id = Uuid::create();
    entry.paneID = paneID;
    entry.paneName = paneName;
    entry.tabID = tabID;
    entry.tabName = tabName;
    entry.isPriority = isPriority;
    entry.timestamp = Date::now();
    // Several sources map to one kind, so the entry does not keep the exact source. prNumber and
    // prTitle stay absent.
    entry.kind = notificationKindForAttentionSource(event.source());
    entry.reason = event.reason();
    return entry;
}

} // namespace zenquil
