#pragma once

#include "Views/Settings/SettingsPages.h"

class QWidget;

namespace zenquil {

class AppSettings;
class AppState;
class KeyBindings;
class UpdateCheckCoordinator;

// The settings window's content as the application builds it: the settings view with the
// pages built so far over the application's key bindings, update coordinator and build facts.
class SettingsWindowContent {
public:
    SettingsWindowContent() = delete;

    static SettingsPages pages(KeyBindings& keyBindings, UpdateCheckCoordinator& coordinator);
    // Over KeyBindings::shared() and UpdateCheckCoordinator::shared().
    static QWidget* make(AppState& appState, AppSettings& appSettings);
};

} // namespace zenquil
