#pragma once

#include "Support/RawValueEnum.h"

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

template <>
struct RawValueNames<WorktreeCleanupBehavior> {
    static constexpr RawValueCase<WorktreeCleanupBehavior> cases[] = {
        {WorktreeCleanupBehavior::Ask, u"ask"},
        {WorktreeCleanupBehavior::Keep, u"keep"},
        {WorktreeCleanupBehavior::Delete, u"delete"},
    };
};

inline QString worktreeCleanupBehaviorRawValue(WorktreeCleanupBehavior value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<WorktreeCleanupBehavior> worktreeCleanupBehaviorFromRawValue(QStringView raw) { return fromRawValue<WorktreeCleanupBehavior>(raw); }
inline const QList<WorktreeCleanupBehavior>& allWorktreeCleanupBehaviors() { return allCasesOf<WorktreeCleanupBehavior>(); }

} // namespace zenquil
