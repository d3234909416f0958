#include "Models/NotificationKind.h"

namespace zenquil {

QString notificationKindRawValue(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::TerminalBell: return QStringLiteral("terminalBell");
    case NotificationKind::PRMerged: return QStringLiteral("prMerged");
    case NotificationKind::PRClosed: return QStringLiteral("prClosed");
    case NotificationKind::ClaudeStop: return QStringLiteral("claudeStop");
    case NotificationKind::CursorStop: return QStringLiteral("cursorStop");
    case NotificationKind::OpenCodeStop: return QStringLiteral("opencodeStop");
    case NotificationKind::OpenCodePermissionRequest: return QStringLiteral("opencodePermissionRequest");
    }
    return QStringLiteral("terminalBell");
}

std::optional<NotificationKind> notificationKindFromRawValue(QStringView raw)
{
    for (NotificationKind kind : allNotificationKinds()) {
        if (raw == notificationKindRawValue(kind))
            return kind;
    }
    return std::nullopt;
}

const QList<NotificationKind>& allNotificationKinds()
{
    static const QList<NotificationKind> all{
        NotificationKind::TerminalBell, NotificationKind::PRMerged,     NotificationKind::PRClosed,
        NotificationKind::ClaudeStop,   NotificationKind::CursorStop,   NotificationKind::OpenCodeStop,
        NotificationKind::OpenCodePermissionRequest,
    };
    return all;
}

bool isPullRequestNotificationKind(NotificationKind kind)
{
    return kind == NotificationKind::PRMerged || kind == NotificationKind::PRClosed;
}

NotificationKind notificationKindForAttentionSource(PaneAttentionEvent::Source source)
{
    using Source = PaneAttentionEvent::Source;
    switch (source) {
    case Source::RawBell:
    case Source::Osc777:
    case Source::ClaudeNotification:
    case Source::ClaudePermissionRequest:
        return NotificationKind::TerminalBell;
    case Source::ClaudeStop: return NotificationKind::ClaudeStop;
    case Source::CursorStop: return NotificationKind::CursorStop;
    case Source::OpenCodeStop: return NotificationKind::OpenCodeStop;
    case Source::OpenCodePermissionRequest: return NotificationKind::OpenCodePermissionRequest;
    }
    return NotificationKind::TerminalBell;
}

} // namespace zenquil
