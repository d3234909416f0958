#pragma once

#include "Views/Theme.h"

#include <QColor>

namespace zenquil {

// The two greys of the settings sidebar: the gutter around the panel, and the panel itself.
struct SettingsSidebarTheme {
    static QColor gutterBackground() { return Theme::content(); }
    static QColor panelBackground() { return Theme::chrome(); }
};

} // namespace zenquil
