#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// What the Cursor provider reads of an "afterAgentResponse" payload: the model in use.
struct CursorHookPayload {
    QString model;

    bool operator==(const CursorHookPayload&) const = default;

    // A JSON object whose "model" is a non-empty string; anything else gives nothing.
    static std::optional<CursorHookPayload> parse(const QByteArray& bytes);
};

} // namespace zenquil
