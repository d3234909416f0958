#pragma once

#include "Views/WindowChromeConfiguration.h"

#include <QColor>
#include <QPalette>

#include <initializer_list>
#include <optional>

class QApplication;
class QWidget;

namespace zenquil {

// The application's one palette and the one place where window chrome is decided. Every
// window is dark whatever the desktop's appearance: a few fixed dark greys and one blue accent.
class Theme {
public:
    Theme() = delete;

    // ---- Colours (sRGB) ----
    static QColor accent();
    static QColor chrome();       // window chrome; every preset's background
    static QColor content();      // content areas
    static QColor sidebar();      // sidebars
    static QColor card();         // cards and list rows
    static QColor altRow();       // alternate rows of tables
    static QColor selectedBlue(); // selected rows and items
    // Aliases: each is its source colour, so changing the source carries over.
    static QColor windowBackground() { return content(); }
    static QColor controlBackground() { return chrome(); }
    static QColor paneBackground() { return content(); }
    static QColor sidebarBackground() { return sidebar(); }
    static QColor cardBackground() { return card(); }
    static QColor overlayMaterial(); // translucent, behind labels drawn over panes and tabs

    // Fixed system colours (the desktop's accent never leaks in).
    static QColor systemBlue();
    static QColor systemTeal();
    static QColor systemOrange();
    static QColor systemRed();
    static QColor systemGreen();
    static QColor systemYellow();
    static QColor systemPurple();
    static QColor systemGray();
    // Label styles: white at decreasing opacity.
    static QColor primaryLabel();
    static QColor secondaryLabel();
    static QColor tertiaryLabel();
    static QColor quaternaryLabel();

    // ---- Window chrome ----
    static const WindowChromeConfiguration& mainWindowChrome();
    static const WindowChromeConfiguration& settingsWindowChrome();
    static const WindowChromeConfiguration& dashboardWindowChrome();

    // Applies a chrome to a top-level window: the dark palette with the chrome's background,
    // the title-bar buttons it leaves enabled, and the rest kept with the window. A visible
    // window stays visible. Applying a chrome never restores what an earlier one changed.
    static void configure(QWidget* window, const WindowChromeConfiguration& configuration);
    // The chrome last applied to the window, if any.
    static std::optional<WindowChromeConfiguration> appliedChrome(const QWidget* window);
    // Applies the chrome now and again whenever the window is shown or its palette changes,
    // which puts it back after anything else changed it.
    static void pinWindowChrome(QWidget* window, const WindowChromeConfiguration& configuration);

    // The colour a widget's text is drawn in, in the given roles of its own palette (which its
    // children inherit unless they set their own).
    static void setForeground(QWidget* widget, const QColor& color,
                              std::initializer_list<QPalette::ColorRole> roles = {QPalette::WindowText});

    // ---- Application ----
    // The dark palette: Highlight and Link are the accent.
    static QPalette palette();
    // Fusion, the dark palette and the body font, for the whole application.
    static void applyApplicationTheme(QApplication& application);
};

} // namespace zenquil
