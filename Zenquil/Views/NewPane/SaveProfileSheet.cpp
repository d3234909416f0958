/*
 * Builds a small form dialog with one name field and passes the trimmed name to a callback. Typing
 * re-evaluates isValid(), which enables or disables the default button; that button, or Return
 * through it, runs submit(), which calls the handler first and closes the dialog afterwards. The
 * field is filled from suggestedName_ when the dialog is shown, not when it is built, so it starts
 * out empty. Cancel goes straight to reject() without calling the handler.
 */
#include "Views/NewPane/SaveProfileSheet.h"

#include "Support/TextTrim.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zenquil {

SaveProfileSheet::SaveProfileSheet(QString suggestedName, Harness harness, SaveHandler onSave, QWidget* parent)
    : QDialog(parent)
    , suggestedName_(std::move(suggestedName))
    , harness_(harness)
    , onSave_(std::move(onSave))
{
    setWindowTitle(QStringLiteral("Save Profile"));
    SheetParts::prepareSheet(*this);
    setFixedWidth(320);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(SheetParts::label(QStringLiteral("Save Profile"), TextStyle::Headline, Theme::primaryLabel()));

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    fields->addWidget(SheetParts::label(QStringLiteral("Profile Name"), TextStyle::Subheadline, Theme::secondaryLabel()));
    nameField_ = new QLineEdit;
    nameField_->setPlaceholderText(QStringLiteral("Complex Task, Quick Side Quest, …"));
    fields->addWidget(nameField_);
    fields->addWidget(SheetParts::label(QStringLiteral("Harness: ") + PaneSettingsSheet::harnessDisplayName(harness_),
                                        TextStyle::Caption, Theme::tertiaryLabel()));
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = SheetParts::button(QStringLiteral("Cancel"));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancelButton_);
    // The default button is Return, in the field too; disabled, Return does nothing.
    saveButton_ = SheetParts::button(QStringLiteral("Save & Create"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &SaveProfileSheet::submit);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    // Connected before the field gets any text, so the setText() in showEvent() updates the button
    // as well.
    connect(nameField_, &QLineEdit::textChanged, this, [this] { saveButton_->setEnabled(isValid()); });
    // No textChanged has fired for the empty field yet, so the starting state, disabled, is set by
    // hand.
    saveButton_->setEnabled(isValid());
}

QString SaveProfileSheet::profileName() const
{
    return nameField_->text();
}

bool SaveProfileSheet::isValid() const
{
    return !TextTrim::whitespaceAndNewlines(nameField_->text()).isEmpty();
}

void SaveProfileSheet::submit()
{
    if (!isValid())
        return;
    // The handler gets "Quick" for a typed "  Quick  ", while profileName() still returns the text
    // as typed.
    const QString name = TextTrim::whitespaceAndNewlines(nameField_->text());
    if (onSave_)
        onSave_(name);
    // The handler may already have closed this sheet along with its parent.
    if (isVisible())
        accept();
}

void SaveProfileSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimised window is
    // restored; leaving here keeps what the user has typed.
    if (event->spontaneous())
        return;
    // A show made by the program puts the suggestion back, replacing text left from an earlier
    // show.
    nameField_->setText(suggestedName_);
    nameField_->setFocus(Qt::OtherFocusReason);
}

} // namespace zenquil
