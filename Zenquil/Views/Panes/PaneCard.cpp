#include "Views/Panes/PaneCard.h"

#include "Views/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zenquil {

PaneCard::PaneCard(QWidget* parent)
    : QFrame(parent)
    , column_(new QVBoxLayout(this))
{
    column_->setSpacing(kSpacing);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PaneCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, Theme::overlayMaterial());
    QColor outline = Theme::primaryLabel();
    outline.setAlphaF(0.10);
    painter.setPen(QPen(outline, 1.0));
    painter.drawPath(shape);
}

} // namespace zenquil
