#pragma once

#include "Models/EnvVarConfig.h"
#include "Models/ProfileOptionDraft.h"
#include "Views/Settings/StatusLine/ValueBinding.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zenquil {

// One environment variable of the profile being edited: the toggle with the name, the
// "Value" field (greyed out while off) and the trailing control. A variable the application
// sets itself is listed but locked, whatever its draft holds. A value whose name looks secret
// is masked until revealed; the draft always holds it as typed.
class ProfileEditorEnvVarRowBase : public QWidget {
    Q_OBJECT
public:
    const EnvVarConfig& envVar() const { return envVar_; }
    ProfileOptionDraft draft() const { return state_.value(); }

    QCheckBox* enableToggle() const { return toggle_; }
    QLineEdit* valueField() const { return valueField_; }
    // Only for a name that looks secret.
    QToolButton* revealButton() const { return reveal_; }
    // Only for an application-controlled variable.
    QLabel* controlledLabel() const { return controlled_; }
    // Only in the row of a shown variable.
    QCheckBox* showOnPaneCheckbox() const { return showOnPane_; }
    // Only in the row of a hidden variable the user may change.
    QPushButton* showInAllProfilesButton() const { return addToGlobal_; }

    // Redraws from the draft without writing it.
    void refresh();

protected:
    ProfileEditorEnvVarRowBase(EnvVarConfig envVar, ValueBinding<ProfileOptionDraft> state, bool hidden,
                               std::function<void()> onAddToGlobal, QWidget* parent);

private:
    void edit(const std::function<void(ProfileOptionDraft&)>& change);

    const EnvVarConfig envVar_;
    const ValueBinding<ProfileOptionDraft> state_;
    QCheckBox* toggle_ = nullptr;
    QLabel* controlled_ = nullptr;
    QLineEdit* valueField_ = nullptr;
    QToolButton* reveal_ = nullptr;
    QCheckBox* showOnPane_ = nullptr;
    QPushButton* addToGlobal_ = nullptr;
};

} // namespace zenquil
