#pragma once

#include <QString>

class QMenu;
class QUrl;

namespace zenquil {

class PaneContextMenuHost;

// A pane's context menu: clipboard, focus mode, the main window's pane actions, a new pane or
// shell, the pull request, priority and the "Scrollback History" submenu. Every item acts on
// the workspace through its operations or asks the main window through the pane view's
// callbacks; none has a keyboard shortcut. Fits WorkspaceViewFactories::populatePaneContextMenu.
class PaneContextMenu {
public:
    PaneContextMenu() = delete;

    // Appends the items for the host's pane in its current state. The items hold the pane,
    // the workspace and the host weakly, so a menu that outlives them does nothing.
    static void populate(QMenu& menu, PaneContextMenuHost& host);

    // Preset line counts of the submenu, in order.
    static constexpr qint64 kScrollbackPresets[] = {1000, 5000, 10000};

    // The pull request's page, when its address is a valid http or https URL with a host.
    static bool isOpenableURL(const QUrl& url);
};

} // namespace zenquil
