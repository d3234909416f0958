/*
 * Passes `true` for hidden and hands on the click handler, so the base leaves out the pane
 * checkbox.
 */
#include "Views/Settings/Profiles/ProfileEditorHiddenEnvVarRow.h"

namespace zenquil {

ProfileEditorHiddenEnvVarRow::ProfileEditorHiddenEnvVarRow(EnvVarConfig envVar, ValueBinding<ProfileOptionDraft> state, std::function<void()> onAddToGlobal, QWidget* parent)
    : ProfileEditorEnvVarRowBase(std::move(envVar), std::move(state), true, std::move(onAddToGlobal), parent)
{
}

} // namespace zenquil
