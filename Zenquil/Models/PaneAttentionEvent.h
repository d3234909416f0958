#pragma once

#include "Support/RawValueEnum.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// A signal that the agent in a pane wants the user: where it came from and one line of text.
// Plain value: not persisted, handed from its producer to the pane by value.
class PaneAttentionEvent {
public:
    // The channel of the signal; raw values are what spans record.
    enum class Source {
        RawBell,                   // "bell": the terminal bell character
        Osc777,                    // "osc777": the desktop-notification escape sequence
        ClaudeNotification,        // "claude_notification": Claude Code's Notification hook
        ClaudePermissionRequest,   // "claude_permission_request": Claude Code's PermissionRequest hook
        ClaudeStop,                // "claude_stop": a Claude Code turn ended
        CursorStop,                // "cursor_stop": a Cursor agent turn ended
        OpenCodeStop,              // "opencode_stop": an OpenCode turn ended
        OpenCodePermissionRequest, // "opencode_permission_request": OpenCode asks for a permission
    };

    static QString rawValue(Source source);
    // Exact match of a raw value; unknown text gives nothing.
    static std::optional<Source> sourceFromRawValue(QStringView raw);
    // A turn's end says less than any other signal: it never replaces a more specific message
    // that is still shown for the pane (the banner and the sidebar row alike).
    static bool isGeneric(Source source) { return source == Source::ClaudeStop || source == Source::CursorStop; }

    // The reason is normalised (white-space runs and line breaks become single spaces, ends
    // trimmed); a missing or blank reason becomes "Attention needed".
    explicit PaneAttentionEvent(Source source, const std::optional<QString>& reason = std::nullopt);

    Source source() const { return source_; }
    // Never empty, single line, no leading, trailing or repeated white space.
    const QString& reason() const { return reason_; }

    bool operator==(const PaneAttentionEvent&) const = default;

    // The JSON payload a Claude Code hook received: a "Notification" or "PermissionRequest"
    // event, else nothing (also for bytes that are not a JSON object).
    static std::optional<PaneAttentionEvent> claudeHook(const QByteArray& payload);
    // The text after "777;" of an OSC 777 sequence, "notify;title;body": an event whose reason
    // is the body, else the title; nothing unless the first piece is exactly "notify".
    static std::optional<PaneAttentionEvent> osc777(QStringView payload);
    // The same for the raw payload bytes, decoded strictly as UTF-8: invalid bytes give nothing.
    static std::optional<PaneAttentionEvent> osc777Utf8(QByteArrayView payload);

private:
    static std::optional<QString> normalize(const std::optional<QString>& text);

    Source source_;
    QString reason_;
};

template <>
struct RawValueNames<PaneAttentionEvent::Source> {
    using Source = PaneAttentionEvent::Source;
    static constexpr RawValueCase<Source> cases[] = {
        {Source::RawBell, u"bell"},
        {Source::Osc777, u"osc777"},
        {Source::ClaudeNotification, u"claude_notification"},
        {Source::ClaudePermissionRequest, u"claude_permission_request"},
        {Source::ClaudeStop, u"claude_stop"},
        {Source::CursorStop, u"cursor_stop"},
        {Source::OpenCodeStop, u"opencode_stop"},
        {Source::OpenCodePermissionRequest, u"opencode_permission_request"},
    };
};

} // namespace zenquil
