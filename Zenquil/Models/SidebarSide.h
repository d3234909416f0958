#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// The side of the window the notification sidebar stands on.
enum class SidebarSide { Left, Right };

inline QString sidebarSideRawValue(SidebarSide side)
{
    return side == SidebarSide::Right ? QStringLiteral("right") : QStringLiteral("left");
}

// Exact match of "left" or "right"; anything else gives nothing.
inline std::optional<SidebarSide> sidebarSideFromRawValue(QStringView raw)
{
    if (raw == u"left")
        return SidebarSide::Left;
    if (raw == u"right")
        return SidebarSide::Right;
    return std::nullopt;
}

inline const QList<SidebarSide>& allSidebarSides()
{
    static const QList<SidebarSide> all{SidebarSide::Left, SidebarSide::Right};
    return all;
}

inline size_t qHash(SidebarSide side, size_t seed = 0) noexcept
{
    return ::qHash(int(side), seed);
}

} // namespace zenquil
