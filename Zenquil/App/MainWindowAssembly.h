#pragma once

#include "App/ContentView.h"

#include <QString>

#include <functional>

namespace zenquil {

class UpdateAvailability;

// Fills the main window's slots with the application's real views and services. The slots of
// services this build does not run yet stay empty, so their steps do nothing.
class MainWindowAssembly {
public:
    struct Inputs {
        // Opens the settings window at a page; the update pill uses it.
        std::function<void(const QString& section)> showSettingsSection;
        // What the update pill follows; not owned, and must outlive the window.
        UpdateAvailability* updateAvailability = nullptr;
        // Starts the update-check coordinator; nothing when unset.
        std::function<void()> startUpdateChecking;
    };

    static ContentView::Options contentOptions(Inputs inputs);
};

} // namespace zenquil
