#pragma once

#include "App/ShellServices.h"

#include <functional>

namespace zenquil {

// The contents the application's entry gives the shell's windows. A dashboard's content owns
// the repository it reads, so both live as long as the window.
class ApplicationWindowContent final : public ShellWindowContent {
public:
    using SettingsContentProvider = std::function<QWidget*(AppState&, AppSettings&)>;

    // What the settings window shows; without one it stays empty.
    void setSettingsContentProvider(SettingsContentProvider provider) { settingsContent_ = std::move(provider); }
    QWidget* makeSettingsContent(AppState& appState, AppSettings& appSettings) override;
    // The Trace or Invariant Dashboard over its folder; null for any other id.
    QWidget* makeDashboardContent(const QString& windowID, AppSettings& appSettings) override;

private:
    SettingsContentProvider settingsContent_;
};

} // namespace zenquil
