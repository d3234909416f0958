#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// What the Cursor provider reads of a "beforeSubmitPrompt" or "stop" payload. Identifiers of
// another JSON type than string count as missing; an empty one is kept as it is.
struct CursorLifecyclePayload {
    QString hookEventName;
    std::optional<QString> conversationID;
    std::optional<QString> generationID;

    bool operator==(const CursorLifecyclePayload&) const = default;

    // A JSON object with a non-empty string "hook_event_name"; anything else gives nothing.
    static std::optional<CursorLifecyclePayload> parse(const QByteArray& bytes);
};

} // namespace zenquil
