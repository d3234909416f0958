/*
 * Wraps a line edit for one variable's default value. Typing is passed on as edited(), while
 * display() puts the stored value in without a signal. For names that isSecretName() picks out,
 * the constructor also masks the text and adds an action that switches the mask; this changes the
 * echo mode, not the text.
 */
#include "Views/Settings/Harnesses/EnvVarValueField.h"

#include "Support/Secrets.h"
#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace zenquil {

namespace {

// The icon shows what a click will do: a crossed-out eye while the value is readable.
QIcon revealIcon(bool revealed)
{
    return SymbolIcon::icon(revealed ? u"eye.slash" : u"eye", Theme::secondaryLabel());
}

} // namespace

EnvVarValueField::EnvVarValueField(const QString& variableName, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(SheetParts::label(QStringLiteral("Default value"), TextStyle::Caption, Theme::secondaryLabel(), this));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("settings-env-var-value-") + variableName);
    field_->setPlaceholderText(QStringLiteral("Value"));
    field_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    row->addWidget(field_, 1);
    // textEdited fires for the user's typing but not for setText(), so stored values do not come
    // back as edits.
    connect(field_, &QLineEdit::textEdited, this, &EnvVarValueField::edited);

    if (isSecretName(variableName)) {
        field_->setEchoMode(QLineEdit::Password);
        reveal_ = new QAction(revealIcon(false), QStringLiteral("Show Value"), field_);
        reveal_->setObjectName(QStringLiteral("settings-env-var-reveal-") + variableName);
        reveal_->setCheckable(true);
        field_->addAction(reveal_, QLineEdit::TrailingPosition);
        connect(reveal_, &QAction::toggled, this, [this](bool revealed) {
            field_->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
            reveal_->setIcon(revealIcon(revealed));
            reveal_->setText(revealed ? QStringLiteral("Hide Value") : QStringLiteral("Show Value"));
        });
    }
}

void EnvVarValueField::display(const QString& value, bool locked)
{
    // setText() moves the cursor to the end and clears the undo history, so calling it with equal
    // text would disturb someone typing in the middle.
    if (field_->text() != value) {
        const QSignalBlocker block(field_);
        field_->setText(value);
    }
    field_->setEnabled(!locked);
}

} // namespace zenquil
