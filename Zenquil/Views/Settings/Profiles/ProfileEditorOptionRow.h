#pragma once

#include "Views/Settings/Profiles/ProfileEditorOptionRowBase.h"

namespace zenquil {

// An option the tool's catalog shows, with its "Show on new pane" checkbox (usable while off).
class ProfileEditorOptionRow : public ProfileEditorOptionRowBase {
    Q_OBJECT
public:
    ProfileEditorOptionRow(CLIOptionConfig option, ValueBinding<ProfileOptionDraft> state, QWidget* parent = nullptr);
};

} // namespace zenquil
