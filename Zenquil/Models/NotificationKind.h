#pragma once

#include "Models/PaneAttentionEvent.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// What a notification entry says happened. The raw value equals the case name; it is what the
// session file stores and what the "notification.kind" span attribute carries.
enum class NotificationKind {
    TerminalBell,              // "terminalBell": bell, OSC 777 and Claude Code's hooks
    PRMerged,                  // "prMerged"
    PRClosed,                  // "prClosed"
    ClaudeStop,                // "claudeStop"
    CursorStop,                // "cursorStop"
    OpenCodeStop,              // "opencodeStop"
    OpenCodePermissionRequest, // "opencodePermissionRequest"
};

QString notificationKindRawValue(NotificationKind kind);
// Exact, case-sensitive match of a raw value; anything else (a source's raw value included)
// gives nothing.
std::optional<NotificationKind> notificationKindFromRawValue(QStringView raw);
// All cases in declaration order.
const QList<NotificationKind>& allNotificationKinds();

// prMerged and prClosed; every other kind is an attention kind.
bool isPullRequestNotificationKind(NotificationKind kind);

// The kind an attention event becomes in the notification list.
NotificationKind notificationKindForAttentionSource(PaneAttentionEvent::Source source);

inline size_t qHash(NotificationKind kind, size_t seed = 0) noexcept { return ::qHash(int(kind), seed); }

} // namespace zenquil
