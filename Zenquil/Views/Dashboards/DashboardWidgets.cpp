/*
 * Builds the dashboards' small widgets and colours them through their palettes, not style sheets;
 * divider relies on fill and label on setTextColour.
 */
#include "Views/Dashboards/DashboardWidgets.h"

#include "Views/Fonts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace zenquil {

QFrame* DashboardWidgets::divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    fill(line, QColor::fromRgbF(1.0, 1.0, 1.0, 0.1));
    // Only the thickness is fixed, at one pixel; the length is left to the layout.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

QLabel* DashboardWidgets::label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

QLabel* DashboardWidgets::symbol(const QString& name, int size, const QColor& tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The parent's pixel ratio keeps the symbol sharp on a dense screen; without a parent the
    // ratio is 1.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QPixmap pixmap = SymbolIcon::pixmap(name, tint, QSize(size, size), ratio);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

void DashboardWidgets::fill(QWidget* widget, const QColor& colour)
{
    // Works on a copy of the widget's palette, so its other colours stay as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // A plain QWidget does not paint its Window colour unless this is on.
    widget->setAutoFillBackground(true);
}

void DashboardWidgets::setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // Labels draw with WindowText and entry widgets with Text, so both are set.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QFont DashboardWidgets::mono(int pixelSize, QFont::Weight weight)
{
    QFont font = Fonts::monospaced(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace zenquil
