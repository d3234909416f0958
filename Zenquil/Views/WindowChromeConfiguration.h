#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

namespace zenquil {

// The standard title-bar buttons, in the order they are handled.
enum class WindowChromeButton { Close, Minimize, Zoom };

const QList<WindowChromeButton>& allWindowChromeButtons();

inline size_t qHash(WindowChromeButton button, size_t seed = 0) noexcept { return ::qHash(int(button), seed); }

enum class WindowTitleVisibility { Visible, Hidden };

// How one window's chrome looks. Under server-side decorations the title-bar treatments
// (title visibility, transparent bar, full-size content) cannot be enforced: they are kept
// with the window and change nothing on screen. Disabled buttons are removed from the title
// bar, since window managers offer no disabled state.
struct WindowChromeConfiguration {
    QColor backgroundColor;
    QString appearanceName; // "dark": every window is dark whatever the desktop's setting
    WindowTitleVisibility titleVisibility = WindowTitleVisibility::Visible;
    bool titlebarAppearsTransparent = false;
    bool fullSizeContentView = false;
    QSet<WindowChromeButton> disabledButtons;

    bool operator==(const WindowChromeConfiguration&) const = default;
};

} // namespace zenquil

Q_DECLARE_METATYPE(zenquil::WindowChromeConfiguration)
