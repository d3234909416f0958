/*
 * Passes `true` for hidden and hands on the handler that the "Show in all profiles" button runs.
 */
#include "Views/Settings/Profiles/ProfileEditorHiddenOptionRow.h"

namespace zenquil {

ProfileEditorHiddenOptionRow::ProfileEditorHiddenOptionRow(CLIOptionConfig option, ValueBinding<ProfileOptionDraft> state, std::function<void()> onAddToGlobal, QWidget* parent)
    : ProfileEditorOptionRowBase(std::move(option), std::move(state), true, std::move(onAddToGlobal), parent)
{
}

} // namespace zenquil
