#pragma once

#include "App/KeyBindings.h"

#include <QKeySequence>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;

namespace zenquil {

class AppState;

// The application's menu commands: "Settings…", the two dashboards and the File menu's
// workspace commands. Five of the File items take their key from the key bindings and follow
// every change of them. The items post in-process notifications (AppEvents) for the windows to
// act on; the dashboards are requested from AuxiliaryWindowRegistry. The shortcuts work from
// every window of the application, so a window without a menu bar still has them.
//
// The other platform's Command key maps to Ctrl+Shift, Command-Shift to Ctrl+Shift+Alt;
// Settings is Ctrl+,. GUI thread only.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    // Opens a window by id; AuxiliaryWindowRegistry::openWindow when unset.
    using OpenWindow = std::function<void(const QString& windowID)>;

    MenuCommands(AppState& appState, KeyBindings& keyBindings, OpenWindow openWindow = {}, QObject* parent = nullptr);
    ~MenuCommands() override;

    // Puts the commands into the window's menu bar: the "Zenquil" menu (Settings…, then
    // `quitAction` when given), the "File" menu and the "Window" menu. The commands stay with
    // this object; the window only shows them.
    void install(QMainWindow& window, QAction* quitAction = nullptr);

    QAction* settingsAction() const { return settings_; }
    QAction* openTraceDashboardAction() const { return traceDashboard_; }
    QAction* openInvariantDashboardAction() const { return invariantDashboard_; }
    QAction* newTabAction() const { return newTab_; }
    QAction* newPaneAction() const { return newPane_; }
    QAction* openShellHereAction() const { return openShellHere_; }
    QAction* viewPaneSettingsAction() const { return viewPaneSettings_; }
    QAction* closeTabAction() const { return closeTab_; }
    // Every command, in menu order.
    QList<QAction*> actions() const;

    // The shortcut of a rebindable item: Ctrl+Shift (with `shifted`, Ctrl+Shift+Alt) and the
    // stored key. An upper-case key also takes the extra modifier, as typing it needs Shift.
    // Nothing when the stored string is not exactly one character.
    static QKeySequence shortcutFor(const QString& key, bool shifted);

private:
    QAction* makeAction(const QString& title, const QString& objectName, std::function<void()> trigger);
    void applyKeyBindings();
    void updateEnabled();
    void observeActiveTab();

    AppState& appState_;
    KeyBindings& keyBindings_;
    OpenWindow openWindow_;

    QAction* settings_ = nullptr;
    QAction* traceDashboard_ = nullptr;
    QAction* invariantDashboard_ = nullptr;
    QAction* newTab_ = nullptr;
    QAction* newPane_ = nullptr;
    QAction* openShellHere_ = nullptr;
    QAction* viewPaneSettings_ = nullptr;
    QAction* closeTab_ = nullptr;
    QList<QMenu*> menus_;
    QMetaObject::Connection activeTabPanes_;
};

} // namespace zenquil
