#pragma once

#include "App/ContentView.h"
#include "App/ShellServices.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"
#include "Platform/Lifecycle/ApplicationLifecycleMarker.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QWidget;
class QWindow;

namespace zenquil {

class AppSettings;
class AppState;
class MainWindow;
class MenuCommands;
class SettingsWindow;

// The application's controller: it owns the one workspace and the one settings object, builds
// the main, settings and dashboard windows, records the launch and the clean exit in the
// lifecycle marker, keeps a development run's manifest current, and runs every quit through
// one termination path.
class AppController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The development run this process belongs to, as the launch validation found it.
        std::optional<RecursiveDevelopmentRunContext::Run> developmentRun;
        // The longest quitting waits for the Agent Control server to stop.
        std::chrono::milliseconds agentControlStopTimeout{5000};
        // Ends the event loop once termination is done; QCoreApplication::quit when unset.
        std::function<void()> quit;
        // The main window's neighbours and the services its start-up sequence starts.
        ContentView::Options mainWindowContent;
        // Gives the main window its menu bar (the menu commands and their shortcuts).
        bool installMenuCommands = false;
        // Called once, after the main window painted its first frame.
        std::function<void()> onFirstFrame;
        // The launcher's activation token: the main window's first showing asks with it.
        QByteArray activationToken;
    };

    explicit AppController(ShellServices services, Options options, QObject* parent = nullptr);
    ~AppController() override;

    AppState& appState() const { return *appState_; }
    AppSettings& appSettings() const { return *appSettings_; }
    const QUuid& lifecycleLaunchID() const { return lifecycleLaunchID_; }
    const std::optional<RecursiveDevelopmentRunContext::Run>& recursiveDevelopmentRun() const { return run_; }
    // What the marker said when launching finished; nothing before that.
    const std::optional<ApplicationLifecycleRecordResult>& launchLifecycleResult() const { return launchResult_; }

    MainWindow* mainWindow() const;
    SettingsWindow* settingsWindow() const;
    // The main window's menu commands; null unless the options asked for them.
    MenuCommands* menuCommands() const { return menuCommands_.get(); }
    // The dashboard with this id, if it was ever opened (AuxiliaryWindowRegistry keeps it).
    QWidget* auxiliaryWindow(const QString& windowID) const;
    // "Quit Zenquil", Ctrl+Shift+Q, in every window of the shell.
    QAction* quitAction() const { return quitAction_; }

    bool isTerminating() const { return terminating_; }
    bool hasFinishedTermination() const { return terminationFinished_; }

public slots:
    // The launch steps: marker, icon, main window, observers. Once.
    void didFinishLaunching();
    // Shows the settings window, or hides it when it is visible.
    void toggleSettings();
    // Shows the settings window (never hides it) at the page with this raw value.
    void showSettingsSection(const QString& section);
    // The open-window action for dashboards: shows and raises the one with this id, building
    // it on first use; null for an unknown id. Not a request (see AuxiliaryWindowRegistry).
    QWidget* showAuxiliaryWindow(const QString& windowID);
    // Brings the main window back (another launch, or the desktop asked for the application),
    // with the activation token that launch had.
    void handleReopen(const QByteArray& activationToken = {});
    // Shows, restores and raises the main window, whatever is being handled, and asks for it
    // to be activated with the token of whatever the user acted on.
    void bringMainWindowForward(const QByteArray& activationToken = {});
    // Every way of quitting ends here. The first call starts termination; later ones do nothing.
    void requestTermination();

signals:
    // Termination is done and the event loop has been asked to end.
    void terminationFinished();

private:
    WindowActivation::WindowSystem& windowSystem() const;
    void handleApplicationStateChanged(Qt::ApplicationState state);
    void handleFocusWindowChanged(QWindow* window);
    void checkAuxiliaryWindows();
    void showSettings();
    QWidget* buildAuxiliaryWindow(const QString& windowID, const QString& title);
    void addShellActions(QWidget* window);
    QCoro::Task<void> runTermination();
    void stopPaneMonitors();
    // True when the server stopped in time (or there is none).
    QCoro::Task<bool> stopAgentControl();

    ShellServices services_;
    const std::chrono::milliseconds stopTimeout_;
    std::function<void()> quit_;
    ContentView::Options mainWindowContent_;
    std::function<void()> onFirstFrame_;
    const bool installMenuCommands_;
    QByteArray launchActivationToken_;

    const QUuid lifecycleLaunchID_;
    const std::optional<RecursiveDevelopmentRunContext::Run> run_;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<AppSettings> appSettings_;
    // The windows show the models: declared after them, so they go first.
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
    std::unique_ptr<MenuCommands> menuCommands_;
    bool hasCheckedAuxiliaryWindowsAtLaunch_ = false;
    bool observesFocusWindows_ = false;
    std::optional<ApplicationLifecycleRecordResult> launchResult_;
    QAction* quitAction_ = nullptr;
    bool launched_ = false;
    bool terminating_ = false;
    bool terminationFinished_ = false;
};

} // namespace zenquil
