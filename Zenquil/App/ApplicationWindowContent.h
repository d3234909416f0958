#pragma once

#include "App/ShellServices.h"

namespace zenquil {

// The contents the application's entry gives the shell's windows. A dashboard's content owns
// the repository it reads, so both live as long as the window.
class ApplicationWindowContent final : public ShellWindowContent {
public:
    // No settings pages are built here yet: the settings window stays empty.
    QWidget* makeSettingsContent(AppState& appState, AppSettings& appSettings) override;
    // The Trace Dashboard over the traces folder; null for any other id.
    QWidget* makeDashboardContent(const QString& windowID, AppSettings& appSettings) override;
};

} // namespace zenquil
