/*
 * Fills the two editor slots with lambdas that build the application's settings editors when the
 * wizard calls them, not when standard() runs.
 */
#include "Views/Onboarding/OnboardingEditorFactories.h"

#include "Views/Settings/Profiles/ProfilesContent.h"
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"

namespace zenquil {

OnboardingEditorFactories OnboardingEditorFactories::standard()
{
    OnboardingEditorFactories factories;
    // The binding is moved on to the editor, which makes it the editor's link to the wizard's
    // draft.
    factories.makeStatusLineEditor = [](ValueBinding<StatusLineConfig> draft, QWidget* parent) -> QWidget* {
        // The draft is committed by the page's own buttons, so a change persists nothing.
        return new StatusLineConfigLayoutEditor(
            std::move(draft), std::nullopt,
            StatusLineEditorPhases{StatusLineEditorPhases::display, StatusLineEditorPhases::rowsAndFields}, [] {},
            {}, {}, parent);
    };
    factories.makeProfilesContent = [](AppState& appState, AppSettings& settings, QWidget* parent) -> QWidget* {
        // The constructor takes the settings first, the reverse of the slot's parameter order.
        return new ProfilesContent(settings, appState, parent);
    };
    return factories;
}

} // namespace zenquil
