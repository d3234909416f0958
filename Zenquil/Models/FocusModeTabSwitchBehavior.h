#pragma once

#include <QHashFunctions>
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

inline QString focusModeTabSwitchBehaviorRawValue(FocusModeTabSwitchBehavior value)
{
    switch (value) {
    case FocusModeTabSwitchBehavior::RememberFocus:
        return QStringLiteral("rememberFocus");
    case FocusModeTabSwitchBehavior::ShowAllPanes:
        return QStringLiteral("showAllPanes");
    }
    return QStringLiteral("rememberFocus");
}

// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<FocusModeTabSwitchBehavior> focusModeTabSwitchBehaviorFromRawValue(QStringView raw)
{
    if (raw == u"rememberFocus")
        return FocusModeTabSwitchBehavior::RememberFocus;
    if (raw == u"showAllPanes")
        return FocusModeTabSwitchBehavior::ShowAllPanes;
    return std::nullopt;
}

inline const QList<FocusModeTabSwitchBehavior>& allFocusModeTabSwitchBehaviors()
{
    static const QList<FocusModeTabSwitchBehavior> all{
        FocusModeTabSwitchBehavior::RememberFocus,
        FocusModeTabSwitchBehavior::ShowAllPanes,
    };
    return all;
}

inline size_t qHash(FocusModeTabSwitchBehavior value, size_t seed = 0) noexcept
{
    return ::qHash(int(value), seed);
}

} // namespace zenquil
