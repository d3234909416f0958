/*
 * Shows one notification as a clickable row whose content can be swapped in place. The constructor
 * builds the marker and three labels once, then fills them through setNotification, the same path
 * later updates take. That method stores the ids and timestamp and pushes texts and colours into
 * the children, while updateTime reformats the time from the stored timestamp alone. The children
 * are transparent to the mouse, so clicks land on the button itself.
 */
#include "Views/Sidebar/NotificationRowView.h"

#include "Views/Fonts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"
#include "Views/TruncatingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kDotSize = 7;
constexpr int kSymbolSize = 9;
constexpr int kMarkerTopPadding = 2;

// The font is taken by value, so the caller's font keeps its size and weight.
QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

// The kind marker, sized for the larger of its two forms so the symbol is never clipped.
class NotificationRowView::KindMarker final : public QWidget {
public:
    explicit KindMarker(QWidget* parent)
        : QWidget(parent)
    {
        // Comes to 9 wide and 2 + 9 = 11 high; the 7-pixel circle fits inside the same square.
        setFixedSize(kSymbolSize, kMarkerTopPadding + kSymbolSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const Marker& marker() const { return marker_; }

    void setMarker(const Marker& marker)
    {
        // Skips the repaint when a new entry has the same symbol and colour as the old one.
        if (marker == marker_)
            return;
        marker_ = marker;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (marker_.symbol) {
            const QPixmap symbol = SymbolIcon::pixmap(*marker_.symbol, marker_.color, QSize(kSymbolSize, kSymbolSize),
                                                      devicePixelRatioF());
            // When no pixmap could be made, painting falls through to the circle in the same
            // colour, so the marker is not left blank.
            if (!symbol.isNull()) {
                painter.drawPixmap(0, kMarkerTopPadding, symbol);
                return;
            }
        }
        // (9 - 7) / 2 = 1, so the circle starts at x 1 and y 2 + 1 = 3, centred where the symbol
        // would stand.
        const qreal inset = (kSymbolSize - kDotSize) / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(marker_.color);
        painter.drawEllipse(QRectF(inset, kMarkerTopPadding + inset, kDotSize, kDotSize));
    }

private:
    Marker marker_;
};

NotificationRowView::NotificationRowView(const PaneNotification& notification, QWidget* parent)
    : NotificationRowView(notification, QDateTime::currentDateTime(), parent)
{
}

NotificationRowView::NotificationRowView(const PaneNotification& notification, const QDateTime& now, QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    marker_ = new KindMarker(this);
    layout->addWidget(marker_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);

    // Names and reasons come from agents and folders; the row never asks for their width.
    title_ = new TruncatingLabel(Qt::ElideRight, this);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setFont(sizedFont(Fonts::monospaced(11), 11, Fonts::kSemibold));
    Theme::setForeground(title_, Theme::primaryLabel());

    reason_ = new TruncatingLabel(Qt::ElideRight, this);
    reason_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    reason_->setFont(sizedFont(font(), 10));

    time_ = new QLabel(this);
    time_->setTextFormat(Qt::PlainText);
    time_->setWordWrap(true);
    time_->setFont(sizedFont(font(), 10));
    Theme::setForeground(time_, Theme::tertiaryLabel());

    for (QLabel* label : std::initializer_list<QLabel*>{title_, reason_, time_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }
    layout->addLayout(column, 1);
    // Comes last because it writes to the marker and all three labels.
    setNotification(notification, now);
}

void NotificationRowView::setNotification(const PaneNotification& notification, const QDateTime& now)
{
    notificationID_ = notification.id;
    paneID_ = notification.paneID;
    timestamp_ = notification.timestamp;
    const QString name = QStringLiteral("notification-row-") + notification.paneName;
    if (objectName() != name)
        setObjectName(name);
    // Tab "build" and pane "api" give "build / api", used both as the visible title and as the
    // accessible name.
    const QString title = notification.tabName + QStringLiteral(" / ") + notification.paneName;
    if (accessibleName() != title)
        setAccessibleName(title);
    marker_->setMarker(markerFor(notification));
    title_->setFullText(title);
    reason_->setFullText(notification.displayReason());
    // setPalette returns early on an equal palette.
    Theme::setForeground(reason_, reasonColor(notification));
    // Needs timestamp_ to be set already, as it formats the stored value.
    updateTime(now);
}

const NotificationRowView::Marker& NotificationRowView::marker() const
{
    return marker_->marker();
}

// The merged kind is tested first, so a merged entry keeps its purple symbol even when it is also
// marked as priority.
NotificationRowView::Marker NotificationRowView::markerFor(const PaneNotification& notification)
{
    if (notification.kind == NotificationKind::PRMerged)
        return Marker{QStringLiteral("arrow.triangle.merge"), Theme::systemPurple()};
    return Marker{std::nullopt, notification.isPriority ? Theme::systemOrange() : Theme::accent()};
}

QColor NotificationRowView::reasonColor(const PaneNotification& notification)
{
    return notification.kind == NotificationKind::PRMerged ? Theme::systemPurple() : Theme::secondaryLabel();
}

// Both times are converted to local time before their dates are compared. In a zone two hours
// ahead of UTC, 23:30 UTC on Monday is 01:30 on Tuesday, so it shows "01:30" throughout Tuesday
// and a date afterwards.
QString NotificationRowView::formattedTime(const Date& timestamp, const QDateTime& now)
{
    const QDateTime local = timestamp.toQDateTime().toLocalTime();
    const bool sameDay = local.date() == now.toLocalTime().date();
    return local.toString(sameDay ? QStringLiteral("HH:mm") : QStringLiteral("MM/dd/yyyy"));
}

void NotificationRowView::updateTime(const QDateTime& now)
{
    time_->setText(formattedTime(timestamp_, now));
}

// QAbstractButton leaves paintEvent pure virtual, so an override is required even with nothing to
// draw.
void NotificationRowView::paintEvent(QPaintEvent*)
{
    // Clear background: the labels and the marker draw themselves.
}

} // namespace zenquil
