#include "Views/Panes/ActivityIndicatorView.h"

#include "Views/Panes/ReduceMotion.h"
#include "Views/Panes/StoppedOctagon.h"
#include "Views/Panes/WaitingDot.h"
#include "Views/Panes/WorkingDot.h"
#include "Views/Theme.h"

#include <QPainter>

namespace zenquil {

ActivityIndicatorView::ActivityIndicatorView(PaneActivityState state, bool enabled, const QString& prefix,
                                             const QString& name, bool isPriority, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , enabled_(enabled)
    , prefix_(prefix)
    , name_(name)
    , isPriority_(isPriority)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    rebuildShape();
    configure(state, enabled, prefix, name, isPriority);
}

void ActivityIndicatorView::configure(PaneActivityState state, bool enabled, const QString& prefix,
                                      const QString& name, bool isPriority)
{
    const bool looksOther = state != state_ || enabled != enabled_;
    const bool shapeChanged = looksOther || (state == PaneActivityState::Waiting && isPriority != isPriority_);
    state_ = state;
    enabled_ = enabled;
    prefix_ = prefix;
    name_ = name;
    isPriority_ = isPriority;
    if (shapeChanged)
        rebuildShape();

    setObjectName(enabled_ ? identifier(prefix_, state_, name_) : QString());
    setAccessibleName(enabled_ ? label(prefix_, state_, name_) : QString());
    // A widget without a parent would become a window of its own when shown.
    if (parentWidget() || !enabled_)
        setVisible(enabled_);
    // Asked again on every change of the notification list, mostly with nothing new to show.
    if (looksOther)
        update();
}

void ActivityIndicatorView::rebuildShape()
{
    if (shape_) {
        shape_->hide();
        shape_->deleteLater();
        shape_ = nullptr;
    }
    if (!enabled_)
        return;
    switch (state_) {
    case PaneActivityState::Idle:
        break;
    case PaneActivityState::Working:
        shape_ = new WorkingDot(ReduceMotion::isOn(), this);
        break;
    case PaneActivityState::Stopped:
        shape_ = new StoppedOctagon(this);
        break;
    case PaneActivityState::Waiting:
        shape_ = new WaitingDot(isPriority_, this);
        break;
    }
    if (shape_) {
        shape_->setGeometry(rect());
        shape_->show();
    }
}

QString ActivityIndicatorView::stateWord(PaneActivityState state)
{
    switch (state) {
    case PaneActivityState::Idle:
        return QStringLiteral("idle");
    case PaneActivityState::Working:
        return QStringLiteral("working");
    case PaneActivityState::Stopped:
        return QStringLiteral("stopped");
    case PaneActivityState::Waiting:
        return QStringLiteral("waiting");
    }
    return QStringLiteral("idle");
}

QString ActivityIndicatorView::identifier(const QString& prefix, PaneActivityState state, const QString& name)
{
    return prefix + QStringLiteral("-activity-") + stateWord(state) + QLatin1Char('-') + name;
}

QString ActivityIndicatorView::label(const QString& prefix, PaneActivityState state, const QString& name)
{
    return prefix + QLatin1Char(' ') + stateWord(state) + QStringLiteral(" indicator for ") + name;
}

void ActivityIndicatorView::paintEvent(QPaintEvent*)
{
    if (!enabled_ || state_ != PaneActivityState::Idle)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = Theme::secondaryLabel();
    ring.setAlphaF(ring.alphaF() * 0.4);
    painter.setPen(QPen(ring, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The stroke sits inside the frame.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace zenquil
