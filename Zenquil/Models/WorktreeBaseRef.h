#pragma once

#include <QHashFunctions>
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

inline QString worktreeBaseRefRawValue(WorktreeBaseRef value)
{
    switch (value) {
    case WorktreeBaseRef::Fresh:
        return QStringLiteral("fresh");
    case WorktreeBaseRef::Head:
        return QStringLiteral("head");
    }
    return QStringLiteral("fresh");
}

// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<WorktreeBaseRef> worktreeBaseRefFromRawValue(QStringView raw)
{
    if (raw == u"fresh")
        return WorktreeBaseRef::Fresh;
    if (raw == u"head")
        return WorktreeBaseRef::Head;
    return std::nullopt;
}

inline const QList<WorktreeBaseRef>& allWorktreeBaseRefs()
{
    static const QList<WorktreeBaseRef> all{WorktreeBaseRef::Fresh, WorktreeBaseRef::Head};
    return all;
}

inline size_t qHash(WorktreeBaseRef value, size_t seed = 0) noexcept
{
    return ::qHash(int(value), seed);
}

} // namespace zenquil
