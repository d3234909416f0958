#include "App/MainWindow.h"

#include "Views/ScreenRoom.h"

#include <QShowEvent>

namespace zenquil {

MainWindow::MainWindow(AppState& appState, AppSettings& appSettings,
                       ApplicationLifecycleRecordResult launchLifecycleResult, ContentView::Options contentOptions,
                       QWidget* parent)
    : QMainWindow(parent)
    , appState_(appState)
    , appSettings_(appSettings)
    , launchLifecycleResult_(launchLifecycleResult)
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("Zenquil"));
    contentView_ = new ContentView(appState, appSettings, launchLifecycleResult, std::move(contentOptions), this);
    setCentralWidget(contentView_);
    // Sized before it is shown: on Wayland a window cannot be moved back onto the screen.
    ScreenRoom::follow(this, [this](const QSize& room) {
        setMinimumSize(minimumFor(room));
        resize(hasBeenShown_ ? size().boundedTo(room).expandedTo(minimumSize()) : defaultSize(room));
    });
}

QSize MainWindow::minimumFor(const QSize& room)
{
    return QSize(900, 600).boundedTo(room);
}

// On a 1280 × 720 screen a taller window is placed with its tab bar above the top edge.
QSize MainWindow::defaultSize(const QSize& room)
{
    return QSize(1200, 800).boundedTo(room).expandedTo(minimumFor(room));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system (un-minimising); only ours count.
    if (hasBeenShown_ || event->spontaneous())
        return;
    hasBeenShown_ = true;
    emit firstShown();
}

} // namespace zenquil
