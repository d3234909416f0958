#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// One line of a Claude pane's hook log, as the hook-log script wrote it.
struct ClaudeActivityPayload {
    QString hookEventName;
    std::optional<QString> notificationType; // "type"
    std::optional<QString> message;
    std::optional<QString> agentID;
    std::optional<QString> agentType;
    std::optional<QString> toolName;
    std::optional<QString> transcriptPath;
    std::optional<QString> sessionID;

    // Nothing for a line that is not an object with a string "hook_event_name", or whose
    // other members hold something other than a string or null.
    static std::optional<ClaudeActivityPayload> fromLine(const QByteArray& line);
};

} // namespace zenquil
