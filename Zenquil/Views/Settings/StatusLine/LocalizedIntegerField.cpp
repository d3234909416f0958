/*
 * Keeps a 64-bit number beside the text of a line edit and converts between them in the widget's
 * locale. Typing runs readText, which stores and announces a number that differs; showValue turns
 * the stored number back into text.
 */
#include "Views/Settings/StatusLine/LocalizedIntegerField.h"

#include <QEvent>
#include <QLocale>

namespace zenquil {

LocalizedIntegerField::LocalizedIntegerField(qint64 value, QWidget* parent)
    : QLineEdit(parent)
    , value_(value)
{
    showValue();
    // textEdited is not sent for setText(), so the text written by showValue never comes back as a
    // user's edit.
    connect(this, &QLineEdit::textEdited, this, &LocalizedIntegerField::readText);
    connect(this, &QLineEdit::editingFinished, this, &LocalizedIntegerField::showValue);
}

void LocalizedIntegerField::setValue(qint64 value)
{
    value_ = value;
    if (!hasFocus())
        showValue();
}

void LocalizedIntegerField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && !hasFocus())
        showValue();
}

void LocalizedIntegerField::readText(const QString& text)
{
    bool ok = false;
    const qint64 parsed = locale().toLongLong(text, &ok);
    if (!ok || parsed == value_)
        return;
    value_ = parsed;
    emit valueEdited(value_);
}

void LocalizedIntegerField::showValue()
{
    const QString formatted = locale().toString(value_);
    if (text() != formatted)
        setText(formatted);
}

} // namespace zenquil
