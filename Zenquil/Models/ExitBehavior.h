#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// What a pane does when its process exits.
// Stored as its raw value; declaration order is the order pickers list the cases in.
enum class ExitBehavior {
    Prompt,    // "prompt": offer to restart, open a shell or close
    AutoShell, // "autoShell": replace the pane with a live shell at once
    Close,     // "close": close the pane at once
};

inline QString exitBehaviorRawValue(ExitBehavior value)
{
    switch (value) {
    case ExitBehavior::Prompt:
        return QStringLiteral("prompt");
    case ExitBehavior::AutoShell:
        return QStringLiteral("autoShell");
    case ExitBehavior::Close:
        return QStringLiteral("close");
    }
    return QStringLiteral("prompt");
}

// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<ExitBehavior> exitBehaviorFromRawValue(QStringView raw)
{
    if (raw == u"prompt")
        return ExitBehavior::Prompt;
    if (raw == u"autoShell")
        return ExitBehavior::AutoShell;
    if (raw == u"close")
        return ExitBehavior::Close;
    return std::nullopt;
}

inline const QList<ExitBehavior>& allExitBehaviors()
{
    static const QList<ExitBehavior> all{ExitBehavior::Prompt, ExitBehavior::AutoShell, ExitBehavior::Close};
    return all;
}

inline size_t qHash(ExitBehavior value, size_t seed = 0) noexcept
{
    return ::qHash(int(value), seed);
}

} // namespace zenquil
