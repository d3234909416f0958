#pragma once

#include "Support/RawValueEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// What focus mode does when the user leaves a tab and comes back.
// Stored as its raw value; declaration order is the order pickers list the cases in.
enum class FocusModeTabSwitchBehavior {
    RememberFocus, // "rememberFocus": return to the pane that was focused
    ShowAllPanes,  // "showAllPanes": show the whole pane grid again
};

template <>
struct RawValueNames<FocusModeTabSwitchBehavior> {
    static constexpr RawValueCase<FocusModeTabSwitchBehavior> cases[] = {
        {FocusModeTabSwitchBehavior::RememberFocus, u"rememberFocus"},
        {FocusModeTabSwitchBehavior::ShowAllPanes, u"showAllPanes"},
    };
};

inline QString focusModeTabSwitchBehaviorRawValue(FocusModeTabSwitchBehavior value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<FocusModeTabSwitchBehavior> focusModeTabSwitchBehaviorFromRawValue(QStringView raw) { return fromRawValue<FocusModeTabSwitchBehavior>(raw); }
inline const QList<FocusModeTabSwitchBehavior>& allFocusModeTabSwitchBehaviors() { return allCasesOf<FocusModeTabSwitchBehavior>(); }

} // namespace zenquil
