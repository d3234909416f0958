/*
 * Paints a dot with a soft halo and pulses its opacity. The first show event builds a looping pair
 * of animations on the dotOpacity property, unless reduced motion was asked for at construction,
 * in which case the dot stays at the upper opacity. Each paint applies the current opacity to both
 * halo and dot.
 */
#include "Views/Panes/WorkingDot.h"

#include "Views/Theme.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QSequentialAnimationGroup>

namespace zenquil {

WorkingDot::WorkingDot(bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , reduceMotion_(reduceMotion)
    , opacity_(appearance_.opacityRange.upperBound)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool WorkingDot::isAnimating() const
{
    // pulse_ stays unset before the first show and under reduced motion, so both report false.
    return pulse_ && pulse_->state() == QAbstractAnimation::Running;
}

void WorkingDot::setDotOpacity(double value)
{
    if (opacity_ == value)
        return;
    opacity_ = value;
    update();
}

void WorkingDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Hiding and showing again must not stack a second group on the same property.
    if (pulsing_)
        return;
    pulsing_ = true;
    if (reduceMotion_)
        return;
    // Down to the lowest and back, forever, easing both ways.
    pulse_ = new QSequentialAnimationGroup(this);
    for (const auto& [from, to] : {std::pair{appearance_.opacityRange.upperBound, appearance_.opacityRange.lowerBound},
                                   std::pair{appearance_.opacityRange.lowerBound, appearance_.opacityRange.upperBound}}) {
        // The property is found by name at run time, so renaming it breaks the pulse without a
        // compile error.
        auto* half = new QPropertyAnimation(this, "dotOpacity", pulse_);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(kHalfCycleMs);
        half->setEasingCurve(QEasingCurve::InOutSine);
        pulse_->addAnimation(half);
    }
    pulse_->setLoopCount(-1);
    pulse_->start();
}

void WorkingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    const QRectF bounds = QRectF(rect());
    const QColor secondary = Theme::secondaryLabel();

    // The halo: the dot's colour fading out over the blur radius at its edge.
    QColor halo = secondary;
    halo.setAlphaF(secondary.alphaF() * 0.35);
    QColor haloEdge = halo;
    haloEdge.setAlphaF(0.0);
    const double radius = bounds.width() / 2.0;
    QRadialGradient gradient(bounds.center(), radius);
    // Share of the radius that keeps full halo colour: radius 5 with blur 2 gives 0.6. A blur
    // wider than the radius clamps to 0, and a zero-width widget avoids the division.
    const double solid = radius > 0 ? std::max(0.0, (radius - appearance_.blurRadius) / radius) : 0.0;
    gradient.setColorAt(0.0, halo);
    gradient.setColorAt(solid, halo);
    gradient.setColorAt(1.0, haloEdge);
    painter.setBrush(gradient);
    painter.drawEllipse(bounds);

    QColor dot = secondary;
    dot.setAlphaF(secondary.alphaF() * 0.55);
    painter.setBrush(dot);
    // Same bounds as the halo, so the two blend: with an opaque colour at full opacity the centre
    // reaches 0.55 + 0.45 * 0.35, about 0.71, and the rim 0.55.
    painter.drawEllipse(bounds);
}

} // namespace zenquil
