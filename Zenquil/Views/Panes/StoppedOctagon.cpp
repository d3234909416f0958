/*
 * Paints a half-transparent octagon centred in the widget, from the symbol icon when it loads and
 * otherwise as a drawn polygon.
 */
#include "Views/Panes/StoppedOctagon.h"

#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QPainter>
#include <QPolygonF>
#include <QtMath>

namespace zenquil {

StoppedOctagon::StoppedOctagon(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StoppedOctagon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.5);
    const QColor tint = Theme::secondaryLabel();
    // The largest centred square: a 20 by 12 widget gives side 12 at x 4, y 0.
    const int side = std::min(width(), height());
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    const QPixmap symbol = SymbolIcon::pixmap(u"octagon", tint, square.size(), devicePixelRatioF());
    if (!symbol.isNull()) {
        painter.drawPixmap(square, symbol);
        return;
    }
    // Without the icon file: the same outline drawn by hand.
    QPolygonF octagon;
    const QPointF centre = QRectF(square).center();
    // Half a pixel inside the square, so the 1-wide outline is not cut at the edge.
    const double radius = side / 2.0 - 0.5;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees gives flat sides: the corners at 67.5 and 112.5 share one y.
        const double angle = qDegreesToRadians(22.5 + 45.0 * i);
        octagon << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    painter.setPen(QPen(tint, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(octagon);
}

} // namespace zenquil
