#pragma once

#include "Views/Settings/Profiles/ProfileEditorEnvVarRowBase.h"

namespace zenquil {

// A variable the tool's catalog shows, with its "Show on new pane" checkbox.
class ProfileEditorEnvVarRow : public ProfileEditorEnvVarRowBase {
    Q_OBJECT
public:
    ProfileEditorEnvVarRow(EnvVarConfig envVar, ValueBinding<ProfileOptionDraft> state, QWidget* parent = nullptr);
};

} // namespace zenquil
