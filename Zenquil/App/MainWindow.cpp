#include "App/MainWindow.h"

#include <QScreen>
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
    setMinimumSize(900, 600);
    resize(defaultSize(screen() ? screen()->availableGeometry().size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
    contentView_ = new ContentView(appState, appSettings, launchLifecycleResult, std::move(contentOptions), this);
    setCentralWidget(contentView_);
}

// On a 1280 × 720 screen a taller window is placed with its tab bar above the top edge.
QSize MainWindow::defaultSize(const QSize& room)
{
    return QSize(1200, 800).boundedTo(room).expandedTo(QSize(900, 600));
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
