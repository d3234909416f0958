#pragma once

#include "Views/Settings/Profiles/ProfileEditorEnvVarRowBase.h"

namespace zenquil {

// A variable the tool's catalog hides; while on, and unless the application sets it, it offers "Show in all profiles".
class ProfileEditorHiddenEnvVarRow : public ProfileEditorEnvVarRowBase {
    Q_OBJECT
public:
    ProfileEditorHiddenEnvVarRow(EnvVarConfig envVar, ValueBinding<ProfileOptionDraft> state, std::function<void()> onAddToGlobal, QWidget* parent = nullptr);
};

} // namespace zenquil
