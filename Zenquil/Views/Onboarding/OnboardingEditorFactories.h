#pragma once

#include "Models/StatusLineConfig.h"
#include "Views/Settings/StatusLine/ValueBinding.h"

#include <functional>

class QWidget;

namespace zenquil {

class AppSettings;
class AppState;

// The two settings editors the setup wizard embeds, built through these slots so the wizard
// can be walked with small test doubles. An unset slot gets the application's editor.
struct OnboardingEditorFactories {
    // The status-line layout editor over the wizard's draft: every item offered, both the
    // display options and the rows with custom fields, nothing saved, no run-now.
    std::function<QWidget*(ValueBinding<StatusLineConfig> draft, QWidget* parent)> makeStatusLineEditor;
    // The profile list, with no profile open; it changes and saves the profiles itself.
    std::function<QWidget*(AppState& appState, AppSettings& settings, QWidget* parent)> makeProfilesContent;

    // The application's editors.
    static OnboardingEditorFactories standard();
};

} // namespace zenquil
