/*
 * Shows a pane's activity mark and shortened name, and turns mouse input into a double-click
 * signal or a drag. A left press stores its position, a move far enough from it starts the drag,
 * and a release forgets it. The full name is kept apart from the label's text, so it can be
 * shortened anew at every resize.
 */
#include "Views/Panes/PaneHeaderLabel.h"

#include "Support/Uuid.h"
#include "Views/Fonts.h"
#include "Views/Panes/ActivityIndicatorView.h"
#include "Views/Theme.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zenquil {

namespace {

// Shared by the label and the drag picture, so both show the name alike.
QFont nameFont()
{
    QFont font = Fonts::monospaced(PaneHeaderLabel::kNamePixelSize);
    font.setWeight(Fonts::kSemibold);
    return font;
}

} // namespace

PaneHeaderLabel::PaneHeaderLabel(QWidget* parent)
    : QWidget(parent)
    , indicator_(new ActivityIndicatorView(PaneActivityState::Idle, true, QStringLiteral("pane"), QString(), false,
                                           this))
    , nameLabel_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setSpacing(6);
    row->setContentsMargins(10, 5, 4, 5);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    nameLabel_->setFont(nameFont());
    QPalette palette = nameLabel_->palette();
    palette.setColor(QPalette::WindowText, Theme::primaryLabel());
    nameLabel_->setPalette(palette);
    nameLabel_->setTextFormat(Qt::PlainText);
    // The text's width must not hold the row open: the label takes what space there is and
    // elideName cuts the name to it.
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(nameLabel_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PaneHeaderLabel::setPaneName(const QString& name)
{
    // The null test lets the first call through even if the name is empty and so equals the
    // initial name_.
    if (name_ == name && !nameLabel_->text().isNull())
        return;
    name_ = name;
    elideName();
}

void PaneHeaderLabel::setDraggable(bool draggable)
{
    if (draggable_ == draggable)
        return;
    draggable_ = draggable;
    // A press made before the switch must not start a drag after it.
    pressPosition_.reset();
    if (draggable_)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

QDrag* PaneHeaderLabel::makeDrag()
{
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // PaneGridView::dropOnPane parses this text back into the id, so both sides must keep to the
    // same format.
    mime->setText(Uuid::format(paneID_));
    drag->setMimeData(mime);
    drag->setPixmap(dragPreview());
    return drag;
}

void PaneHeaderLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // The second press stores no position, so moving with the button still held after a
        // double-click starts no drag.
        emit doubleClicked();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void PaneHeaderLabel::mousePressEvent(QMouseEvent* event)
{
    if (draggable_ && event->button() == Qt::LeftButton)
        pressPosition_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void PaneHeaderLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!draggable_ || !pressPosition_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Horizontal and vertical travel are added: with a drag distance of 10, a move of 6 and 3
    // still waits, while 6 and 4 starts the drag.
    if ((event->position().toPoint() - *pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Must happen before exec, since the label may no longer exist afterwards.
    pressPosition_.reset();
    // The drag runs its own loop, in which the drop may rebuild the grid and delete this
    // label: nothing here touches the label after it.
    makeDrag()->exec(Qt::MoveAction);
}

void PaneHeaderLabel::mouseReleaseEvent(QMouseEvent* event)
{
    pressPosition_.reset();
    QWidget::mouseReleaseEvent(event);
}

void PaneHeaderLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideName();
}

void PaneHeaderLabel::elideName()
{
    const int available = nameLabel_->width();
    // Before the first layout the width can be 0; the full name is set then and resizeEvent
    // shortens it later.
    const QString shown = available > 0 ? nameLabel_->fontMetrics().elidedText(name_, Qt::ElideRight, available) : name_;
    nameLabel_->setText(shown.isNull() ? QStringLiteral("") : shown);
    // The tooltip gives the full name only when the label had to cut it.
    nameLabel_->setToolTip(shown == name_ ? QString() : name_);
}

QPixmap PaneHeaderLabel::dragPreview() const
{
    const QFont font = nameFont();
    const QFontMetrics metrics(font);
    // Leaves 8 on the left and right and 4 above and below. A name 84 wide and 14 high gives 100
    // by 22, which at a ratio of 2 is a pixmap of 200 by 44 pixels, still painted in the smaller
    // coordinates.
    const QSize size(metrics.horizontalAdvance(name_) + 16, metrics.height() + 8);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    painter.fillPath(shape, Theme::overlayMaterial());
    painter.setFont(font);
    painter.setPen(Theme::primaryLabel());
    painter.drawText(QRect(QPoint(8, 4), size - QSize(16, 8)), Qt::AlignCenter, name_);
    return pixmap;
}

} // namespace zenquil
