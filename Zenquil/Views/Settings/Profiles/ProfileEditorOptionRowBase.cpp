/*
 * Builds the row for one command-line option around a draft that it reads and writes through a
 * binding. Changes of the toggle, the value, the value list and the pane checkbox meet in edit(),
 * which writes the draft and then calls refresh(). refresh() reads the draft again, so the widgets
 * show what the binding returns rather than what was clicked.
 */
#include "Views/Settings/Profiles/ProfileEditorOptionRowBase.h"

#include "Views/NewPane/CLIOptionValueField.h"
#include "Views/Settings/Profiles/ProfileEditorRowParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace zenquil {

ProfileEditorOptionRowBase::ProfileEditorOptionRowBase(CLIOptionConfig option, ValueBinding<ProfileOptionDraft> state,
                                                       bool hidden, std::function<void()> onAddToGlobal,
                                                       QWidget* parent)
    : QWidget(parent)
    , option_(std::move(option))
    , state_(std::move(state))
{
    QHBoxLayout* layout = ProfileEditorRowParts::rowLayout(this);
    toggle_ = ProfileEditorRowParts::enableToggle(option_.id, hidden, this);
    layout->addWidget(toggle_, 1, Qt::AlignLeft | Qt::AlignVCenter);

    // The value field needs its state when it is constructed; later changes reach it through
    // setState() in refresh().
    const ProfileOptionDraft initial = state_.value();
    valueField_ = new CLIOptionValueField(option_, initial.value, initial.values, initial.enabled, this);
    layout->addWidget(valueField_, 1, Qt::AlignVCenter);

    if (hidden) {
        addToGlobal_ = ProfileEditorRowParts::showInAllProfilesButton(this);
        // The lambda owns the handler, and a click with an empty handler does nothing.
        connect(addToGlobal_, &QPushButton::clicked, this, [onAddToGlobal = std::move(onAddToGlobal)] {
            if (onAddToGlobal)
                onAddToGlobal();
        });
        layout->addWidget(addToGlobal_, 0, Qt::AlignVCenter);
    } else {
        showOnPane_ = ProfileEditorRowParts::showOnPaneCheckbox(this);
        showOnPane_->setObjectName(QStringLiteral("profile-editor-show-on-pane-") + option_.id);
        connect(showOnPane_, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](ProfileOptionDraft& d) { d.showOnPaneCreate = on; }); });
        layout->addWidget(showOnPane_, 0, Qt::AlignVCenter);
    }

    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { edit([on](ProfileOptionDraft& d) { d.enabled = on; }); });
    connect(valueField_, &CLIOptionValueField::valueEdited, this,
            [this](const QString& value) { edit([&value](ProfileOptionDraft& d) { d.value = value; }); });
    connect(valueField_, &CLIOptionValueField::valuesEdited, this,
            [this](const QStringList& values) { edit([&values](ProfileOptionDraft& d) { d.values = values; }); });
    refresh();
}

// Reads a fresh copy, applies the one change and writes all members back. Typing a new value
// therefore leaves the enabled state, the value list and the pane mark as they were.
void ProfileEditorOptionRowBase::edit(const std::function<void(ProfileOptionDraft&)>& change)
{
    ProfileOptionDraft draft = state_.value();
    change(draft);
    state_.write(draft);
    refresh();
}

// The checkboxes are set with signals blocked; otherwise `toggled` would call edit(), which calls
// refresh() again.
void ProfileEditorOptionRowBase::refresh()
{
    const ProfileOptionDraft draft = state_.value();
    {
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(draft.enabled);
    }
    valueField_->setState(draft.value, draft.values, draft.enabled);
    if (showOnPane_) {
        const QSignalBlocker block(showOnPane_);
        showOnPane_->setChecked(draft.showOnPaneCreate);
    }
    if (addToGlobal_)
        addToGlobal_->setVisible(draft.enabled);
}

} // namespace zenquil
