#pragma once

#include "Views/Settings/AgentControlSettingsSection.h"
#include "Views/Settings/SettingsPages.h"

#include <functional>
#include <memory>

class QWidget;

namespace zenquil {

class AgentControlService;
class AppSettings;
class AppState;
class KeyBindings;
class UpdateCheckCoordinator;

// The settings window's content as the application builds it: the settings view with the
// pages built so far over the application's key bindings, update coordinator and build facts.
class SettingsWindowContent {
public:
    SettingsWindowContent() = delete;

    using Provider = std::function<QWidget*(AppState&, AppSettings&)>;

    // `updateScope` takes the Agent Control section's scope changes; without one they only
    // reach the settings and their file.
    static SettingsPages pages(KeyBindings& keyBindings, UpdateCheckCoordinator& coordinator,
                               AgentControlSettingsSection::ScopeUpdater updateScope = {});
    // Over KeyBindings::shared() and UpdateCheckCoordinator::shared().
    static QWidget* make(AppState& appState, AppSettings& appSettings);
    // make() whose scope changes reach the running Agent Control service.
    static Provider provider(std::weak_ptr<AgentControlService> agentControl);
    // Hands each scope to the service while it exists.
    static AgentControlSettingsSection::ScopeUpdater scopeUpdater(std::weak_ptr<AgentControlService> agentControl);
};

} // namespace zenquil
