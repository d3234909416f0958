#include "Views/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace zenquil {

namespace {

// Set once a window was placed: shown again, it keeps its place while that is on a screen.
constexpr char kPlacedProperty[] = "zenquilWindowPlaced";
// While set, the window is kept centred as its content resizes it; a move or resize that is
// not ours (the user's, the window manager's) ends it.
constexpr char kFollowsProperty[] = "zenquilWindowFollows";
// Set from a place we asked for until the window system reports it.
constexpr char kAwaitingProperty[] = "zenquilWindowAwaiting";
// How many more reports of another place, while one is awaited, are put right.
constexpr char kBudgetProperty[] = "zenquilWindowBudget";
// A window manager that insists on a place of its own wins after this many.
constexpr int kCorrections = 4;

bool isPlaced(const QWidget* window)
{
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
        return !window->testAttribute(Qt::WA_DontShowOnScreen);
    default:
        // Menus, tooltips, popovers and tool windows sit where their owner puts them.
        return false;
    }
}

QWidget* widgetOf(const QWindow* handle)
{
    if (!handle)
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == handle)
            return top;
    }
    return nullptr;
}

// The parent's window, else the transient parent's; null when neither is on screen.
QWidget* ownerOf(const QWidget* window)
{
    if (const QWidget* parent = window->parentWidget()) {
        QWidget* top = parent->window();
        if (top != window && top->isVisible())
            return top;
    }
    if (const QWindow* handle = window->windowHandle()) {
        QWidget* transient = widgetOf(handle->transientParent());
        if (transient && transient != window && transient->isVisible())
            return transient;
    }
    return nullptr;
}

QMargins marginsOf(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

// Before a window is mapped its frame is unknown: the anchor's, drawn by the same window
// manager, is the best guess.
QMargins frameMarginsOf(const QWidget* window, const QWidget* anchor)
{
    const QMargins own = marginsOf(window);
    return own.isNull() ? marginsOf(anchor) : own;
}

QScreen* screenFor(const QWidget* window, const QRect& anchor)
{
    if (QScreen* under = QGuiApplication::screenAt(anchor.center()))
        return under;
    if (QScreen* own = window->screen())
        return own;
    return QGuiApplication::primaryScreen();
}

// The client geometry that puts the window's frame where it belongs.
std::optional<QRect> targetGeometry(const QWidget* window, const QWidget* anchor)
{
    QScreen* fallback = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!fallback)
        return std::nullopt;
    const QRect anchorFrame = anchor ? anchor->frameGeometry() : fallback->availableGeometry();
    const QScreen* screen = screenFor(window, anchorFrame);
    const QRect area = screen->availableGeometry();
    const QMargins margins = frameMarginsOf(window, anchor);
    const QSize frameExtra(margins.left() + margins.right(), margins.top() + margins.bottom());
    // Shrunk to the room the frame leaves, never below what the window can take.
    const QSize size = window->size().boundedTo(area.size() - frameExtra).expandedTo(window->minimumSize());
    const QRect frame = WindowPlacement::centredFrame(size + frameExtra, anchorFrame, area);
    return QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), size);
}

} // namespace

WindowPlacement::WindowPlacement(MainWindow mainWindow, QObject* parent)
    : QObject(parent)
    , mainWindow_(std::move(mainWindow))
{
}

WindowPlacement::~WindowPlacement() = default;

void WindowPlacement::install()
{
    if (installed_ || !QCoreApplication::instance())
        return;
    installed_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

QRect WindowPlacement::centredFrame(const QSize& frame, const QRect& anchor, const QRect& area)
{
    QRect placed(QPoint(0, 0), frame);
    placed.moveCenter(anchor.center());
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    if (placed.left() < area.left())
        placed.moveLeft(area.left());
    if (placed.top() < area.top())
        placed.moveTop(area.top());
    return placed;
}

bool WindowPlacement::isOnScreen(const QRect& frame)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&frame](const QScreen* screen) { return screen->availableGeometry().contains(frame); });
}

void WindowPlacement::place(QWidget* window, QWidget* anchor)
{
    if (!window || !window->isWindow())
        return;
    if (!anchor)
        anchor = ownerOf(window);
    const std::optional<QRect> geometry = targetGeometry(window, anchor);
    if (!geometry)
        return;
    // A place is no size the window chose: a sheet that sizes itself on its first show still does.
    const bool wasResized = window->testAttribute(Qt::WA_Resized);
    window->setGeometry(*geometry);
    if (!wasResized && window->size() == geometry->size())
        window->setAttribute(Qt::WA_Resized, false);
    // The native window may hold a stale place the widget no longer does: send it whole.
    if (QWindow* handle = window->windowHandle(); handle && window->isVisible())
        handle->setGeometry(*geometry);
}

QWidget* WindowPlacement::anchorFor(QWidget* window) const
{
    if (QWidget* owner = ownerOf(window))
        return owner;
    QWidget* main = mainWindow_ ? mainWindow_() : nullptr;
    return main && main != window && main->isVisible() ? main : nullptr;
}

void WindowPlacement::opened(QWidget* window)
{
    if (window->property(kPlacedProperty).toBool() && isOnScreen(window->frameGeometry())) {
        window->setProperty(kFollowsProperty, false);
        return;
    }
    window->setProperty(kPlacedProperty, true);
    window->setProperty(kFollowsProperty, true);
    window->setProperty(kBudgetProperty, kCorrections);
    placeAgain(window, /*force=*/true);
}

void WindowPlacement::placeAgain(QWidget* window, bool force)
{
    QWidget* anchor = anchorFor(window);
    const std::optional<QRect> target = targetGeometry(window, anchor);
    if (!target)
        return;
    const QWindow* handle = window->windowHandle();
    const bool there = window->geometry() == *target && (!handle || handle->geometry() == *target);
    if (there && !force)
        return;
    const bool wasPlacing = std::exchange(placing_, true);
    place(window, anchor);
    placing_ = wasPlacing;
    // Nothing goes to the window system for a geometry it already has, nor comes back; a
    // window about to be mapped hears of its place either way.
    window->setProperty(kAwaitingProperty, force || !there);
}

void WindowPlacement::moved(QWidget* window, bool resized, bool fromWindowSystem)
{
    if (!window->property(kFollowsProperty).toBool())
        return;
    const std::optional<QRect> target = targetGeometry(window, anchorFor(window));
    if (!target)
        return;
    const QWindow* handle = window->windowHandle();
    const bool there = window->geometry() == *target && (!handle || handle->geometry() == *target);
    if (!fromWindowSystem) {
        // The content grew or shrank: centred again. Someone else's move is theirs.
        if (!there && resized)
            placeAgain(window, false);
        else if (!there)
            window->setProperty(kFollowsProperty, false);
        return;
    }
    if (there) {
        window->setProperty(kAwaitingProperty, false);
        return;
    }
    if (!window->property(kAwaitingProperty).toBool()) {
        // Moved or resized by the user or the window manager after it stood where we put it.
        window->setProperty(kFollowsProperty, false);
        return;
    }
    // A report from before our request came back (see the class comment), or a window
    // manager with a place of its own.
    const int budget = window->property(kBudgetProperty).toInt() - 1;
    window->setProperty(kBudgetProperty, budget);
    if (budget > 0)
        placeAgain(window, false);
    else
        window->setProperty(kFollowsProperty, false);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::WindowActivate:
        break;
    default:
        return false;
    }
    if (placing_ || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !isPlaced(window))
        return false;
    switch (type) {
    case QEvent::Show:
        if (!event->spontaneous())
            opened(window);
        break;
    case QEvent::Hide:
        window->setProperty(kFollowsProperty, false);
        break;
    case QEvent::Paint:
    case QEvent::WindowActivate:
        // Framed and mapped: a window left where we asked reports no move, yet its frame is
        // known only now.
        if (window->property(kAwaitingProperty).toBool())
            moved(window, false, true);
        break;
    default:
        if (window->isVisible())
            moved(window, type == QEvent::Resize, event->spontaneous());
        break;
    }
    return false;
}

} // namespace zenquil
