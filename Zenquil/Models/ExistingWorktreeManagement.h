#pragma once

#include "Support/RawValueEnum.h"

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

template <>
struct RawValueNames<ExistingWorktreeManagement> {
    static constexpr RawValueCase<ExistingWorktreeManagement> cases[] = {
        {ExistingWorktreeManagement::Ask, u"ask"},
        {ExistingWorktreeManagement::Always, u"always"},
        {ExistingWorktreeManagement::Never, u"never"},
    };
};

inline QString existingWorktreeManagementRawValue(ExistingWorktreeManagement value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<ExistingWorktreeManagement> existingWorktreeManagementFromRawValue(QStringView raw) { return fromRawValue<ExistingWorktreeManagement>(raw); }
inline const QList<ExistingWorktreeManagement>& allExistingWorktreeManagements() { return allCasesOf<ExistingWorktreeManagement>(); }

} // namespace zenquil
