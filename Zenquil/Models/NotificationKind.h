#pragma once

#include "Support/RawValueEnum.h"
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

template <>
struct RawValueNames<NotificationKind> {
    static constexpr RawValueCase<NotificationKind> cases[] = {
        {NotificationKind::TerminalBell, u"terminalBell"},
        {NotificationKind::PRMerged, u"prMerged"},
        {NotificationKind::PRClosed, u"prClosed"},
        {NotificationKind::ClaudeStop, u"claudeStop"},
        {NotificationKind::CursorStop, u"cursorStop"},
        {NotificationKind::OpenCodeStop, u"opencodeStop"},
        {NotificationKind::OpenCodePermissionRequest, u"opencodePermissionRequest"},
    };
};

inline QString notificationKindRawValue(NotificationKind value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else (a source's raw value included)
// gives nothing.
inline std::optional<NotificationKind> notificationKindFromRawValue(QStringView raw) { return fromRawValue<NotificationKind>(raw); }
// All cases in declaration order.
inline const QList<NotificationKind>& allNotificationKinds() { return allCasesOf<NotificationKind>(); }

// prMerged and prClosed; every other kind is an attention kind.
bool isPullRequestNotificationKind(NotificationKind kind);

// The attention kinds that a generic attention event (a turn's end) does not replace.
bool isSpecificAttentionNotificationKind(NotificationKind kind);

// The kind an attention event becomes in the notification list.
NotificationKind notificationKindForAttentionSource(PaneAttentionEvent::Source source);


} // namespace zenquil
