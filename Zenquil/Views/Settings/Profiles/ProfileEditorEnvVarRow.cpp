/*
 * Passes `false` for hidden and an empty handler, so the base adds the "Show on new pane"
 * checkbox.
 */
#include "Views/Settings/Profiles/ProfileEditorEnvVarRow.h"

namespace zenquil {

ProfileEditorEnvVarRow::ProfileEditorEnvVarRow(EnvVarConfig envVar, ValueBinding<ProfileOptionDraft> state, QWidget* parent)
    : ProfileEditorEnvVarRowBase(std::move(envVar), std::move(state), false, {}, parent)
{
}

} // namespace zenquil
