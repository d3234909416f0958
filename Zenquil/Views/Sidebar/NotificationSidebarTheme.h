#pragma once

#include "Views/Theme.h"

#include <QColor>

namespace zenquil {

// The sidebar's surfaces. They share one colour on purpose, so the column reads as one surface.
namespace NotificationSidebarTheme {

inline QColor surfaceBackground() { return Theme::sidebarBackground(); }
inline QColor containerBackground() { return surfaceBackground(); }
inline QColor headerBackground() { return surfaceBackground(); }

} // namespace NotificationSidebarTheme

} // namespace zenquil
