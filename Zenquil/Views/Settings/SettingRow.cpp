/*
 * Lays out a text column that takes the spare width and, to its right, an optional control at its
 * own size. The texts are created once in the constructor, and the row paints its own background
 * beneath them.
 */
#include "Views/Settings/SettingRow.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/DefaultValueLabel.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zenquil {

SettingRow::SettingRow(const QString& title, const QString& description, const std::optional<QString>& defaultValue,
                       QWidget* control, QWidget* parent)
    : QWidget(parent)
    , control_(control)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(16);

    auto* label = new QVBoxLayout;
    label->setSpacing(4);
    title_ = SheetParts::label(title, TextStyle::Body, Theme::primaryLabel(), this);
    // Replaces the font given by the label helper; size still follows the body style, only family
    // and weight differ.
    QFont titleFont = Fonts::monospaced(Fonts::pixelSize(TextStyle::Body));
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    description_ = SheetParts::label(description, TextStyle::Caption, Theme::secondaryLabel(), this);
    description_->setWordWrap(true);
    label->addWidget(title_);
    label->addWidget(description_);
    // Without a default no label is created, so default_ stays null and the column leaves no gap
    // for it.
    if (defaultValue) {
        default_ = new DefaultValueLabel(*defaultValue, this);
        label->addWidget(default_);
    }
    row->addLayout(label, 1);
    // A null control is allowed: the text then has the row to itself.
    if (control_) {
        control_->setParent(this);
        row->addWidget(control_, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void SettingRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::cardBackground());
}

} // namespace zenquil
