/*
 * Shows a setting's default value as a small, dimmed line of text and keeps the bare value for
 * callers.
 */
#include "Views/Settings/DefaultValueLabel.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

namespace zenquil {

DefaultValueLabel::DefaultValueLabel(const QString& value, QWidget* parent)
    : QLabel(parent)
    , value_(value)
{
    setObjectName(QStringLiteral("settings-default-value"));
    // Keeps a value that contains markup from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setText(tr("Default: %1").arg(value));
    setFont(Fonts::font(TextStyle::Caption2));
    SheetParts::setForeground(this, Theme::tertiaryLabel());
}

} // namespace zenquil
