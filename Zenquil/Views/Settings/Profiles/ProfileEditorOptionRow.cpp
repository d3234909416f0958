/*
 * Passes `false` for hidden and an empty handler, so the base adds the pane checkbox.
 */
#include "Views/Settings/Profiles/ProfileEditorOptionRow.h"

namespace zenquil {

ProfileEditorOptionRow::ProfileEditorOptionRow(CLIOptionConfig option, ValueBinding<ProfileOptionDraft> state, QWidget* parent)
    : ProfileEditorOptionRowBase(std::move(option), std::move(state), false, {}, parent)
{
}

} // namespace zenquil
