#pragma once

#include "Support/RawValueEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// What a new worktree's branch starts from.
// Stored as its raw value; declaration order is the order pickers list the cases in.
enum class WorktreeBaseRef {
    Fresh, // "fresh": origin's copy of the default branch: a clean tree matching the remote
    Head,  // "head": the local HEAD, with unpushed commits
};

template <>
struct RawValueNames<WorktreeBaseRef> {
    static constexpr RawValueCase<WorktreeBaseRef> cases[] = {
        {WorktreeBaseRef::Fresh, u"fresh"},
        {WorktreeBaseRef::Head, u"head"},
    };
};

inline QString worktreeBaseRefRawValue(WorktreeBaseRef value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<WorktreeBaseRef> worktreeBaseRefFromRawValue(QStringView raw) { return fromRawValue<WorktreeBaseRef>(raw); }
inline const QList<WorktreeBaseRef>& allWorktreeBaseRefs() { return allCasesOf<WorktreeBaseRef>(); }

} // namespace zenquil
