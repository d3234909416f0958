#pragma once

#include <functional>

class QDialog;
class QMenu;
class QWidget;

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
class PaneContextMenuHost;
class PaneStatusMonitor;
class Tab;

// What the main window does for a pane; handed by the window to the grid and unchanged to
// every pane view. An unset callback does nothing.
struct PaneActionCallbacks {
    std::function<void(Pane&)> onClosePane;
    std::function<void(Pane&)> onRefreshPane;
    std::function<void(Pane&)> onViewPaneSettings;
};

// The views build each other through these slots, so each view can be built and tested with
// test doubles for its neighbours. An unset slot means the piece is left out (a sheet is not
// shown, a pane has no status line). Widgets come back unparented or parented to `parent`;
// dialogs are opened by the caller. The application fills every slot in one place.
struct WorkspaceViewFactories {
    // The row under a pane's terminal, for a pane that has a status-line monitor.
    std::function<QWidget*(Pane&, PaneStatusMonitor&, AppSettings&, QWidget* parent)> makeStatusLine;
    // Fills a pane view's context menu (items, submenu, scrollback flow).
    std::function<void(QMenu&, PaneContextMenuHost&)> populatePaneContextMenu;
    // The New Pane sheet: a new pane in `tab`, or, with `refreshingPane`, a relaunch of it.
    std::function<QDialog*(Tab& tab, Pane* refreshingPane, AppState&, AppSettings&, QWidget* parent)> makeNewPaneSheet;
    // The New Tab sheet.
    std::function<QDialog*(AppState&, AppSettings&, QWidget* parent)> makeNewTabSheet;
    // The pane settings sheet.
    std::function<QDialog*(Pane&, AppState&, AppSettings&, QWidget* parent)> makePaneSettingsSheet;
    // The tab bar with its update pill, and the notification sidebar.
    std::function<QWidget*(AppState&, AppSettings&, QWidget* parent)> makeTabBar;
    std::function<QWidget*(AppState&, AppSettings&, QWidget* parent)> makeNotificationSidebar;
};

} // namespace zenquil
