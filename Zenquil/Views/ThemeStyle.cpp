#include "Views/ThemeStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>

namespace zenquil {

ThemeStyle::ThemeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QColor ThemeStyle::indicatorOutline(const QPalette& palette)
{
    const QColor ground = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    // The text as it shows over the window (label colours are translucent), then halfway; a
    // disabled control's text is dimmed already, and its outline is that text's colour.
    const bool disabled = palette.currentColorGroup() == QPalette::Disabled;
    const double share = text.alphaF() * (disabled ? 1.0 : 0.5);
    const auto mix = [share](double from, double to) { return from + (to - from) * share; };
    return QColor::fromRgbF(float(mix(ground.redF(), text.redF())), float(mix(ground.greenF(), text.greenF())),
                            float(mix(ground.blueF(), text.blueF())));
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
        return;
    // A keyboard focus keeps the highlighted outline the base style drew.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        return;
    const QRect rect = option->rect;
    if (rect.width() < 3 || rect.height() < 3)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(indicatorOutline(option->palette), 1.0));
    if (element == PE_IndicatorCheckBox) {
        // Over the base style's one-pixel frame: the pixel centres of the rectangle's edge.
        painter->drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        // Over the base style's circle, which sits one pixel right of and below the centre.
        const QPointF centre = rect.center() + QPoint(1, 1);
        const qreal radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
        painter->drawEllipse(centre, radius, radius);
    }
    painter->restore();
}

} // namespace zenquil
