#pragma once

#include <QSize>

#include <functional>

class QWidget;

namespace zenquil {

// The room a top-level window's screen leaves it: the largest client size whose frame fits the
// screen's available area. Where the platform tells of no panels (on Wayland the available
// area is the whole output), a panel's and a title bar's height is kept free as well: a window
// whose minimum exceeds what the compositor gives it hangs off the screen.
class ScreenRoom {
public:
    static constexpr int kUnreportedPanels = 48;

    static QSize of(const QWidget* window);
    // Calls `fit` with the room now, when the window is about to be shown, and whenever it
    // moves to another screen or that screen's available area changes, for as long as the
    // window lives. Only `fit` resizes the window: nothing here moves it.
    static void follow(QWidget* window, std::function<void(const QSize& room)> fit);
};

} // namespace zenquil
