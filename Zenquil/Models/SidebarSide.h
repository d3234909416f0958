#pragma once

#include "Support/RawValueEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// The side of the window the notification sidebar stands on.
enum class SidebarSide { Left, Right };

template <>
struct RawValueNames<SidebarSide> {
    static constexpr RawValueCase<SidebarSide> cases[] = {
        {SidebarSide::Left, u"left"},
        {SidebarSide::Right, u"right"},
    };
};

inline QString sidebarSideRawValue(SidebarSide value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<SidebarSide> sidebarSideFromRawValue(QStringView raw) { return fromRawValue<SidebarSide>(raw); }
inline const QList<SidebarSide>& allSidebarSides() { return allCasesOf<SidebarSide>(); }

} // namespace zenquil
