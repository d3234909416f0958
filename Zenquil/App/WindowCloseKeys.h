#pragma once

class QWidget;

namespace zenquil {

// Escape and Ctrl+W close a window other than the main one, as Linux users expect of a
// settings or tool window. The keys belong to the window: a popup open in it (a menu, a
// list) takes its Escape first, and nothing reaches the other windows.
class WindowCloseKeys {
public:
    WindowCloseKeys() = delete;

    static void install(QWidget& window);
};

} // namespace zenquil
