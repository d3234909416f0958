#include "App/MainWindow.h"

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
    resize(1200, 800);
    contentView_ = new ContentView(appState, appSettings, launchLifecycleResult, std::move(contentOptions), this);
    setCentralWidget(contentView_);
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
