/*
 * Paints a borderless ellipse over the whole widget, so it is round only when the widget is
 * square; the colour is picked from isPriority_ at each paint.
 */
#include "Views/Panes/WaitingDot.h"

#include "Views/Theme.h"

#include <QPainter>

namespace zenquil {

WaitingDot::WaitingDot(bool isPriority, QWidget* parent)
    : QWidget(parent)
    , isPriority_(isPriority)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor WaitingDot::color() const
{
    return isPriority_ ? Theme::systemOrange() : Theme::accent();
}

void WaitingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(rect()));
}

} // namespace zenquil
