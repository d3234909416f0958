/*
 * Replaces QLabel's painting so the text is elided afresh to the current width on each paint,
 * while the size policy and minimum width let a layout squeeze the label.
 */
#include "Views/Sidebar/ElidedLabel.h"

#include <QPainter>

namespace zenquil {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    // Names and reasons come from agents and folders: never interpret them as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Only the width is given up; the height still fits the font.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace zenquil
