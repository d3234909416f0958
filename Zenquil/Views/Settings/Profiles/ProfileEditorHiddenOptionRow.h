#pragma once

#include "Views/Settings/Profiles/ProfileEditorOptionRowBase.h"

namespace zenquil {

// An option the tool's catalog hides; while on it offers "Show in all profiles", which the editor carries out.
class ProfileEditorHiddenOptionRow : public ProfileEditorOptionRowBase {
    Q_OBJECT
public:
    ProfileEditorHiddenOptionRow(CLIOptionConfig option, ValueBinding<ProfileOptionDraft> state, std::function<void()> onAddToGlobal, QWidget* parent = nullptr);
};

} // namespace zenquil
