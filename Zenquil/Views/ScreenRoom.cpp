/*
 * Works out how large a window's client area may be on its screen and reports that size again when
 * it may have changed. ScreenRoom::follow() creates a RoomWatch owned by the window, which calls
 * ScreenRoom::of() and passes the result to the callback at once, on show, and on screen or
 * available area changes.
 */
#include "Views/ScreenRoom.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace zenquil {

namespace {

QMargins frameOf(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    // Before a window is framed its frame is unknown: another window's, drawn by the same
    // window manager, is the best guess.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        const QWindow* handle = other->windowHandle();
        if (other != window && other->isVisible() && handle && !handle->frameMargins().isNull())
            return handle->frameMargins();
    }
    return {};
}

// Refits its window whenever the room may have changed.
class RoomWatch final : public QObject {
public:
    RoomWatch(QWidget* window, std::function<void(const QSize&)> fit)
        : QObject(window)
        , window_(window)
        , fit_(std::move(fit))
    {
        window->installEventFilter(this);
        refit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The native handle may not exist yet at construction, so it is picked up here. A
        // spontaneous show comes from the window system, such as a restore from minimized, and is
        // left out.
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            watchHandle();
            refit();
        }
        return false;
    }

private:
    void watchHandle()
    {
        QWindow* handle = window_->windowHandle();
        if (!handle || handle == handle_)
            return;
        // Remembering the handle keeps repeated shows from connecting twice; a recreated native
        // window has a new handle and is watched anew.
        handle_ = handle;
        connect(handle, &QWindow::screenChanged, this, [this] {
            watchScreen();
            refit();
        });
        watchScreen();
    }

    void watchScreen()
    {
        // Drops the previous screen first, or its changes would go on refitting a window that has
        // left it.
        if (screenConnection_)
            disconnect(screenConnection_);
        if (QScreen* screen = window_->screen())
            screenConnection_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] { refit(); });
    }

    void refit() { fit_(ScreenRoom::of(window_)); }

    QWidget* window_;
    std::function<void(const QSize&)> fit_;
    QPointer<QWindow> handle_;
    QMetaObject::Connection screenConnection_;
};

} // namespace

QSize ScreenRoom::of(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    // An available area of 1920x1040 with a frame of 1 left, 30 top, 1 right and 1 bottom gives
    // 1918x1009.
    QSize room = area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    if (area == screen->geometry())
        room.rheight() -= kUnreportedPanels;
    // Keeps both sides at least 1 when the frame and reserve exceed the area.
    return room.expandedTo(QSize(1, 1));
}

void ScreenRoom::follow(QWidget* window, std::function<void(const QSize& room)> fit)
{
    if (window && fit)
        new RoomWatch(window, std::move(fit));
}

} // namespace zenquil
