#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// What closing a pane does with its managed worktree.
// Stored as its raw value; declaration order is the order pickers list the cases in.
enum class WorktreeCleanupBehavior {
    Ask,    // "ask": ask each time
    Keep,   // "keep": never delete it
    Delete, // "delete": delete it without asking
};

inline QString worktreeCleanupBehaviorRawValue(WorktreeCleanupBehavior value)
{
    switch (value) {
    case WorktreeCleanupBehavior::Ask:
        return QStringLiteral("ask");
    case WorktreeCleanupBehavior::Keep:
        return QStringLiteral("keep");
    case WorktreeCleanupBehavior::Delete:
        return QStringLiteral("delete");
    }
    return QStringLiteral("ask");
}

// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<WorktreeCleanupBehavior> worktreeCleanupBehaviorFromRawValue(QStringView raw)
{
    if (raw == u"ask")
        return WorktreeCleanupBehavior::Ask;
    if (raw == u"keep")
        return WorktreeCleanupBehavior::Keep;
    if (raw == u"delete")
        return WorktreeCleanupBehavior::Delete;
    return std::nullopt;
}

inline const QList<WorktreeCleanupBehavior>& allWorktreeCleanupBehaviors()
{
    static const QList<WorktreeCleanupBehavior> all{
        WorktreeCleanupBehavior::Ask,
        WorktreeCleanupBehavior::Keep,
        WorktreeCleanupBehavior::Delete,
    };
    return all;
}

inline size_t qHash(WorktreeCleanupBehavior value, size_t seed = 0) noexcept
{
    return ::qHash(int(value), seed);
}

} // namespace zenquil
