#include "Workspace/RestoredPaneStarter.h"

#include "Platform/Terminal/TerminalController.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

namespace zenquil {

int RestoredPaneStarter::startShownPanes(AppState& appState)
{
    const std::shared_ptr<Tab> tab = appState.activeTab();
    if (!tab)
        return 0;
    const std::optional<QUuid>& focused = tab->focusedPaneID();
    int started = 0;
    for (const std::shared_ptr<Pane>& pane : tab->panes()) {
        if (focused && pane->id() != *focused)
            continue;
        TerminalController* controller = pane->terminalController().get();
        if (!controller || controller->hasStarted())
            continue;
        controller->startInBackground();
        ++started;
    }
    return started;
}

} // namespace zenquil
