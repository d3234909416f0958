#pragma once

#include "App/ContentView.h"
#include "Platform/Lifecycle/ApplicationLifecycleMarker.h"

#include <QMainWindow>

namespace zenquil {

class AppSettings;
class AppState;

// The application's main window. Closing it only hides it; the process goes on.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppState& appState, AppSettings& appSettings, ApplicationLifecycleRecordResult launchLifecycleResult,
               ContentView::Options contentOptions = {}, QWidget* parent = nullptr);

    AppState& appState() const { return appState_; }
    AppSettings& appSettings() const { return appSettings_; }
    // What the lifecycle marker said at this launch.
    const ApplicationLifecycleRecordResult& launchLifecycleResult() const { return launchLifecycleResult_; }
    // The window's content, which runs the start-up sequence when it first comes on screen.
    ContentView* contentView() const { return contentView_; }

    // The minimum on a screen with this much room (ScreenRoom): 900 × 600 where it fits, else
    // the room, so the window, its last rows and its footer stay on the screen at any scale.
    static QSize minimumFor(const QSize& room);
    // The size a new window opens with: 1200 × 800, or less where the room is smaller (never
    // below the minimum for it).
    static QSize defaultSize(const QSize& room);

signals:
    // Once, when the window is first shown: where the launch work starts.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& appState_;
    AppSettings& appSettings_;
    const ApplicationLifecycleRecordResult launchLifecycleResult_;
    ContentView* contentView_ = nullptr;
    bool hasBeenShown_ = false;
};

} // namespace zenquil
