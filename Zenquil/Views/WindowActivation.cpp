/*
 * Shows or restores a window, raises it and asks for its activation through a replaceable
 * WindowSystem, whose default calls Qt directly. A usable token is put into the process
 * environment just before the request and removed right after it.
 */
#include "Views/WindowActivation.h"

#include "Support/ActivationToken.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

namespace zenquil {

namespace {

constexpr char kTokenVariable[] = "XDG_ACTIVATION_TOKEN";

} // namespace

bool WindowActivation::WindowSystem::takesActivationTokens() const
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void WindowActivation::WindowSystem::requestActivation(QWidget& window)
{
    window.activateWindow();
}

void WindowActivation::WindowSystem::markWantsAttention(QWidget& window)
{
    QApplication::alert(&window);
}

WindowActivation::WindowSystem& WindowActivation::standard()
{
    // Built on first use and shared by the calls that pass no system of their own.
    static WindowSystem system;
    return system;
}

void WindowActivation::bringForward(QWidget& window, const QByteArray& activationToken)
{
    bringForward(window, activationToken, standard());
}

void WindowActivation::bringForward(QWidget& window, const QByteArray& activationToken, WindowSystem& system)
{
    // show() keeps the minimized state, so such a window needs showNormal(). Others get show(),
    // since showNormal() would also end a maximized state.
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    const bool withToken = ActivationToken::isWellFormed(activationToken) && system.takesActivationTokens();
    if (withToken)
        qputenv(kTokenVariable, activationToken);
    system.requestActivation(window);
    // A token the request did not take must not reach the programs the panes start.
    if (withToken)
        qunsetenv(kTokenVariable);
    if (!window.isActiveWindow())
        system.markWantsAttention(window);
}

} // namespace zenquil
