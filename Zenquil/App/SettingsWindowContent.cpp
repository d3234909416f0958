#include "App/SettingsWindowContent.h"

#include "App/AuxiliaryWindowRegistry.h"
#include "App/KeyBindings.h"
#include "App/KeyBindingsShortcutStore.h"
#include "AgentControl/Service/AgentControlService.h"
#include "Platform/Build/BuildInfo.h"
#include "Services/Launch/LauncherPaneSetupLaunch.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "Views/Settings/AboutContent.h"
#include "Views/Settings/Debug/DebugView.h"
#include "Views/Settings/Harnesses/ToolsContent.h"
#include "Views/Settings/KeyboardShortcutsContent.h"
#include "Views/Settings/NotificationsContent.h"
#include "Views/Settings/PanesContent.h"
#include "Views/Settings/Profiles/ProfilesContent.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/StatusLine/StatusLineContent.h"

namespace zenquil {

SettingsPages SettingsWindowContent::pages(KeyBindings& keyBindings, UpdateCheckCoordinator& coordinator,
                                          AgentControlSettingsSection::ScopeUpdater updateScope)
{
    SettingsPages pages;
    pages.factories.insert(SettingsSection::Panes, [updateScope](const SettingsPageContext& c) -> QWidget* {
        return new PanesContent(c.appSettings, updateScope);
    });
    pages.factories.insert(SettingsSection::Shortcuts, [&keyBindings](const SettingsPageContext&) -> QWidget* {
        auto* store = new KeyBindingsShortcutStore(keyBindings);
        auto* page = new KeyboardShortcutsContent(*store);
        // The store goes with the page: children are deleted after the page's own destructor.
        store->setParent(page);
        return page;
    });
    pages.factories.insert(SettingsSection::Profiles, [](const SettingsPageContext& c) -> QWidget* {
        return new ProfilesContent(c.appSettings, c.appState);
    });
    pages.factories.insert(SettingsSection::Tools, [](const SettingsPageContext& c) -> QWidget* {
        // The lookup a new pane's creation makes.
        const auto launch = std::make_shared<LauncherPaneSetupLaunch>();
        return new ToolsContent(c.appSettings, [launch](Harness tool, QString shell) {
            return launch->isInstalled(tool, std::move(shell));
        });
    });
    pages.factories.insert(SettingsSection::StatusLine, [](const SettingsPageContext& c) -> QWidget* {
        return new StatusLineContent(c.appState, c.appSettings);
    });
    pages.factories.insert(SettingsSection::Notifications,
                           [](const SettingsPageContext& c) -> QWidget* { return new NotificationsContent(c.appSettings); });
    pages.factories.insert(SettingsSection::About, [&coordinator](const SettingsPageContext& context) -> QWidget* {
        return new AboutContent(context.appSettings, coordinator, BuildInfo::infoDictionary());
    });
    pages.factories.insert(SettingsSection::Debug, [](const SettingsPageContext& context) -> QWidget* {
        DebugView::Actions actions = DebugView::Actions::standard();
        actions.recordWindowRequest = [](const QString& id) { AuxiliaryWindowRegistry::requestedWindowIDs().insert(id); };
        actions.openWindow = [](const QString& id) { AuxiliaryWindowRegistry::openWindow(id); };
        return new DebugView(context.appSettings, std::move(actions));
    });
    return pages;
}

QWidget* SettingsWindowContent::make(AppState& appState, AppSettings& appSettings)
{
    return provider({})(appState, appSettings);
}

SettingsWindowContent::Provider SettingsWindowContent::provider(std::weak_ptr<AgentControlService> agentControl)
{
    return [agentControl](AppState& appState, AppSettings& appSettings) -> QWidget* {
        UpdateCheckCoordinator& coordinator = UpdateCheckCoordinator::shared();
        return new SettingsView(appState, appSettings, coordinator,
                                pages(KeyBindings::shared(), coordinator, scopeUpdater(agentControl)));
    };
}

AgentControlSettingsSection::ScopeUpdater SettingsWindowContent::scopeUpdater(
    std::weak_ptr<AgentControlService> agentControl)
{
    return [agentControl](AgentControlScope scope) {
        if (const std::shared_ptr<AgentControlService> service = agentControl.lock())
            service->updateScope(scope);
    };
}

} // namespace zenquil
