/*
 * Draws a filled, antialiased circle on a transparent pixmap and returns it in a fixed-size label
 * without a parent, which the caller must place.
 */
#include "Views/StatusLine/StatusDot.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace zenquil {

QLabel* StatusDot::make(const QColor& color, int diameter, const QString& objectName)
{
    QPixmap pixmap(diameter, diameter);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the label takes the pixmap.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    }
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setPixmap(pixmap);
    label->setFixedSize(diameter, diameter);
    label->setProperty("tint", color);
    return label;
}

} // namespace zenquil
