#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/ProfileOptionDraft.h"
#include "Views/Settings/StatusLine/ValueBinding.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace zenquil {

class CLIOptionValueField;

// One command-line option of the profile being edited: the toggle with the flag, the value
// editor (greyed out while the option is off) and the trailing control. It edits only the
// draft it is bound to; switching off keeps the value, the values and the mark.
class ProfileEditorOptionRowBase : public QWidget {
    Q_OBJECT
public:
    const CLIOptionConfig& option() const { return option_; }
    ProfileOptionDraft draft() const { return state_.value(); }

    QCheckBox* enableToggle() const { return toggle_; }
    CLIOptionValueField* valueField() const { return valueField_; }
    // Only in the row of a shown option.
    QCheckBox* showOnPaneCheckbox() const { return showOnPane_; }
    // Only in the row of a hidden option.
    QPushButton* showInAllProfilesButton() const { return addToGlobal_; }

    // Redraws from the draft without writing it.
    void refresh();

protected:
    // A hidden row has "Show in all profiles" (while on) instead of the checkbox.
    ProfileEditorOptionRowBase(CLIOptionConfig option, ValueBinding<ProfileOptionDraft> state, bool hidden,
                               std::function<void()> onAddToGlobal, QWidget* parent);

private:
    void edit(const std::function<void(ProfileOptionDraft&)>& change);

    const CLIOptionConfig option_;
    const ValueBinding<ProfileOptionDraft> state_;
    QCheckBox* toggle_ = nullptr;
    CLIOptionValueField* valueField_ = nullptr;
    QCheckBox* showOnPane_ = nullptr;
    QPushButton* addToGlobal_ = nullptr;
};

} // namespace zenquil
