/*
 * Builds the row for one environment variable and keeps its widgets in step with a draft stored
 * elsewhere, reached through the value binding. A user change goes through edit(), which reads the
 * draft, changes one member, writes it back and calls refresh(). refresh() copies the draft into
 * the widgets with their signals blocked, so a redraw does not come back as another edit. The
 * variable's isAppControlled flag locks the row twice: in the widgets and again in edit().
 */
#include "Views/Settings/Profiles/ProfileEditorEnvVarRowBase.h"

#include "Support/Secrets.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/Profiles/ProfileEditorRowParts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// Icon and text name what the next click does, not the present state: a revealed value gets the
// slashed eye and "Hide Value".
void showRevealState(QToolButton* reveal, bool revealed)
{
    reveal->setIcon(SymbolIcon::icon(revealed ? u"eye.slash" : u"eye", Theme::secondaryLabel()));
    reveal->setText(revealed ? QStringLiteral("Hide Value") : QStringLiteral("Show Value"));
    reveal->setToolTip(reveal->text());
}

} // namespace

ProfileEditorEnvVarRowBase::ProfileEditorEnvVarRowBase(EnvVarConfig envVar, ValueBinding<ProfileOptionDraft> state,
                                                       bool hidden, std::function<void()> onAddToGlobal,
                                                       QWidget* parent)
    : QWidget(parent)
    , envVar_(std::move(envVar))
    , state_(std::move(state))
{
    const bool locked = envVar_.isAppControlled;
    QHBoxLayout* layout = ProfileEditorRowParts::rowLayout(this);

    auto* nameColumn = new QVBoxLayout;
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(2);
    toggle_ = ProfileEditorRowParts::enableToggle(envVar_.id, hidden, this);
    toggle_->setEnabled(!locked);
    nameColumn->addWidget(toggle_);
    if (locked) {
        controlled_ = SheetParts::label(QStringLiteral("Controlled by Zenquil"), TextStyle::Caption2,
                                        Theme::secondaryLabel(), this);
        nameColumn->addWidget(controlled_);
    }
    layout->addLayout(nameColumn, 1);

    auto* valueColumn = new QHBoxLayout;
    valueColumn->setContentsMargins(0, 0, 0, 0);
    valueColumn->setSpacing(4);
    valueField_ = new QLineEdit(this);
    valueField_->setPlaceholderText(QStringLiteral("Value"));
    valueColumn->addWidget(valueField_, 1);
    // The name decides about masking, not the value. The echo mode changes just what is drawn; the
    // field's text stays as typed, so the draft receives the real value while it is masked.
    if (isSecretName(envVar_.id)) {
        valueField_->setEchoMode(QLineEdit::Password);
        reveal_ = new QToolButton(this);
        reveal_->setCheckable(true);
        reveal_->setAutoRaise(true);
        showRevealState(reveal_, false);
        connect(reveal_, &QToolButton::toggled, this, [this](bool revealed) {
            valueField_->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
            showRevealState(reveal_, revealed);
        });
        valueColumn->addWidget(reveal_);
    }
    layout->addLayout(valueColumn, 1);

    if (hidden) {
        if (!locked) {
            addToGlobal_ = ProfileEditorRowParts::showInAllProfilesButton(this);
            // The handler moves into the lambda because the click comes long after the
            // constructor's parameter is gone.
            connect(addToGlobal_, &QPushButton::clicked, this, [onAddToGlobal = std::move(onAddToGlobal)] {
                if (onAddToGlobal)
                    onAddToGlobal();
            });
            layout->addWidget(addToGlobal_, 0, Qt::AlignVCenter);
        }
    } else {
        showOnPane_ = ProfileEditorRowParts::showOnPaneCheckbox(this);
        showOnPane_->setEnabled(!locked);
        connect(showOnPane_, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](ProfileOptionDraft& d) { d.showOnPaneCreate = on; }); });
        layout->addWidget(showOnPane_, 0, Qt::AlignVCenter);
    }

    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { edit([on](ProfileOptionDraft& d) { d.enabled = on; }); });
    connect(valueField_, &QLineEdit::textEdited, this,
            [this](const QString& value) { edit([&value](ProfileOptionDraft& d) { d.value = value; }); });
    // The widgets were created without the draft's state; this first pass fills them in.
    refresh();
}

// Writes the whole draft back with one member changed, so the others survive. Switching off a
// draft that is on with the value "1" stores it as off, still with "1".
void ProfileEditorEnvVarRowBase::edit(const std::function<void(ProfileOptionDraft&)>& change)
{
    // A locked variable keeps whatever its draft holds.
    if (envVar_.isAppControlled) {
        // Puts the widget that was changed back to what the draft says.
        refresh();
        return;
    }
    ProfileOptionDraft draft = state_.value();
    change(draft);
    state_.write(draft);
    refresh();
}

void ProfileEditorEnvVarRowBase::refresh()
{
    const ProfileOptionDraft draft = state_.value();
    const bool locked = envVar_.isAppControlled;
    {
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(draft.enabled);
    }
    // While the user types, the draft already equals the text, so setText() is skipped; calling it
    // would move the cursor to the end after each key.
    if (valueField_->text() != draft.value) {
        const QSignalBlocker block(valueField_);
        valueField_->setText(draft.value);
    }
    valueField_->setEnabled(draft.enabled && !locked);
    if (showOnPane_) {
        const QSignalBlocker block(showOnPane_);
        showOnPane_->setChecked(draft.showOnPaneCreate);
    }
    // The link is there just while the variable is on, so it appears and disappears with the
    // toggle.
    if (addToGlobal_)
        addToGlobal_->setVisible(draft.enabled);
}

} // namespace zenquil
