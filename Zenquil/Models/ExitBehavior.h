#pragma once

#include "Support/RawValueEnum.h"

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

template <>
struct RawValueNames<ExitBehavior> {
    static constexpr RawValueCase<ExitBehavior> cases[] = {
        {ExitBehavior::Prompt, u"prompt"},
        {ExitBehavior::AutoShell, u"autoShell"},
        {ExitBehavior::Close, u"close"},
    };
};

inline QString exitBehaviorRawValue(ExitBehavior value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<ExitBehavior> exitBehaviorFromRawValue(QStringView raw) { return fromRawValue<ExitBehavior>(raw); }
inline const QList<ExitBehavior>& allExitBehaviors() { return allCasesOf<ExitBehavior>(); }

} // namespace zenquil
