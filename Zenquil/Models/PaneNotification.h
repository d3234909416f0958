#pragma once

#include "Models/NotificationKind.h"
#include "Models/PaneAttentionEvent.h"
#include "Support/Date.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// One entry of the workspace's notification list: a pane wants attention, or the pull request
// of its branch was merged or closed. Made whole and never changed; a replacement is a new
// entry with a new id and timestamp. Names are copies taken when the entry was made.
// Every text here is plain text, never markup.
struct PaneNotification {
    QUuid id;
    QUuid paneID;
    QString paneName;
    QUuid tabID;
    QString tabName;
    bool isPriority = false;
    Date timestamp;
    NotificationKind kind = NotificationKind::TerminalBell;
    std::optional<QString> reason;   // the attention event's reason; absent on pull-request entries
    std::optional<qint64> prNumber;  // pull-request entries only
    std::optional<QString> prTitle;  // pull-request entries only

    bool operator==(const PaneNotification&) const = default;

    // The line the sidebar shows: "PR #42 merged" / "PR #42 closed" for a pull-request entry
    // with a number, else the reason, else "Attention needed".
    QString displayReason() const;

    // A fresh attention entry for an event: new id, the current time, the kind the event's
    // source maps to and the event's (already normalised) reason.
    static PaneNotification attention(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                      const QString& tabName, bool isPriority, const PaneAttentionEvent& event);
};

} // namespace zenquil
