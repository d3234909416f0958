#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// Whether an existing worktree that a new pane reuses is taken over as managed
// (and so offered for cleanup later).
// Stored as its raw value; declaration order is the order pickers list the cases in.
enum class ExistingWorktreeManagement {
    Ask,    // "ask": ask each time
    Always, // "always": take it over without asking
    Never,  // "never": use it unchanged, never offer cleanup
};

inline QString existingWorktreeManagementRawValue(ExistingWorktreeManagement value)
{
    switch (value) {
    case ExistingWorktreeManagement::Ask:
        return QStringLiteral("ask");
    case ExistingWorktreeManagement::Always:
        return QStringLiteral("always");
    case ExistingWorktreeManagement::Never:
        return QStringLiteral("never");
    }
    return QStringLiteral("ask");
}

// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<ExistingWorktreeManagement> existingWorktreeManagementFromRawValue(QStringView raw)
{
    if (raw == u"ask")
        return ExistingWorktreeManagement::Ask;
    if (raw == u"always")
        return ExistingWorktreeManagement::Always;
    if (raw == u"never")
        return ExistingWorktreeManagement::Never;
    return std::nullopt;
}

inline const QList<ExistingWorktreeManagement>& allExistingWorktreeManagements()
{
    static const QList<ExistingWorktreeManagement> all{
        ExistingWorktreeManagement::Ask,
        ExistingWorktreeManagement::Always,
        ExistingWorktreeManagement::Never,
    };
    return all;
}

inline size_t qHash(ExistingWorktreeManagement value, size_t seed = 0) noexcept
{
    return ::qHash(int(value), seed);
}

} // namespace zenquil
