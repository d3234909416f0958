#pragma once

#include <QByteArray>

class QWidget;

namespace zenquil {

// Brings a top-level window forward: shown, restored, raised and asked to be activated. On
// Wayland a compositor activates a window only with a token from whoever the user acted on (a
// banner's server, the launcher of a second launch); qtwayland reads it from
// XDG_ACTIVATION_TOKEN when the activation is requested and takes it out again. Where the
// window is not active once asked (refused, or still on its way), it is marked as wanting
// attention; the window system clears the mark when the window becomes active. GUI thread only.
class WindowActivation {
public:
    // The window system's side; tests stand in for it.
    class WindowSystem {
    public:
        virtual ~WindowSystem() = default;
        // Whether an activation request reads a token from the environment (Wayland).
        virtual bool takesActivationTokens() const;
        virtual void requestActivation(QWidget& window);
        virtual void markWantsAttention(QWidget& window);
    };
    static WindowSystem& standard();

    // The token is used only when it is well formed and the window system takes one.
    static void bringForward(QWidget& window, const QByteArray& activationToken, WindowSystem& system);
    static void bringForward(QWidget& window, const QByteArray& activationToken = {});
};

} // namespace zenquil
