/*
 * Sorts notification kinds into pull-request outcomes and attention signals, and folds the sources
 * of attention events into the smaller set of kinds a notification can have. The functions keep no
 * state.
 */
#include "Models/NotificationKind.h"

namespace zenquil {

bool isPullRequestNotificationKind(NotificationKind kind)
{
    return kind == NotificationKind::PRMerged || kind == NotificationKind::PRClosed;
}

bool isSpecificAttentionNotificationKind(NotificationKind kind)
{
    return !isPullRequestNotificationKind(kind) && kind != NotificationKind::ClaudeStop
        && kind != NotificationKind::CursorStop;
}

NotificationKind notificationKindForAttentionSource(PaneAttentionEvent::Source source)
{
    using Source = PaneAttentionEvent::Source;
    // Bell, OSC 777 and Claude's two hook sources share one kind. There is no default label, so
    // compilers that warn about unhandled enumerators can point out a source added without a
    // mapping.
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
