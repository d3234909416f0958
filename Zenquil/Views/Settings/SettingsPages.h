#pragma once

#include "Views/Settings/SettingsSection.h"

#include <QHash>

#include <functional>

class QWidget;

namespace zenquil {

class AppSettings;
class AppState;

// What every page of the settings window is built with.
struct SettingsPageContext {
    AppState& appState;
    AppSettings& appSettings;
};

// How the settings window builds each page. A page is built afresh every time its section is
// selected and deleted when another is; a section without a factory shows an empty page.
struct SettingsPages {
    using Factory = std::function<QWidget*(const SettingsPageContext&)>;
    QHash<SettingsSection, Factory> factories;
};

} // namespace zenquil
