/*
 * Shows a trace summary as one table row and turns a complete left click into clicked() with the
 * trace's id. The texts are written once in the constructor and there is no setter, so a changed
 * trace needs a new row. The press and release handlers work together through pressed_, while the
 * stripe depends on the row's index alone.
 */
#include "Views/Dashboards/TraceListRow.h"

#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/TruncatingLabel.h"
#include "Views/Dashboards/TimeOfDayFormat.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace zenquil {

namespace {

// The list's header uses the same width constants and alignment, which keeps the figures under
// their headings although every row has its own layout.
QLabel* cell(const QString& text, const QString& objectName, const QColor& colour, int width, QWidget* parent)
{
    QLabel* label = DashboardWidgets::label(text, DashboardWidgets::mono(11), colour, parent);
    label->setObjectName(objectName);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

TraceListRow::TraceListRow(const TraceSummary& summary, int rowIndex, QWidget* parent)
    : QWidget(parent)
    , summary_(summary)
    , rowIndex_(rowIndex)
{
    setObjectName(QStringLiteral("trace-dashboard-list-row"));
    setAccessibleName(summary.rootName);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(0);

    auto* name = new TruncatingLabel(Qt::ElideMiddle, this);
    name->setObjectName(QStringLiteral("trace-dashboard-list-row-name"));
    name->setFont(DashboardWidgets::mono(11));
    DashboardWidgets::setTextColour(name, Theme::primaryLabel());
    name->setFullText(summary.rootName);
    row->addWidget(name, 1);
    row->addWidget(cell(QString::number(summary.spanCount), QStringLiteral("trace-dashboard-list-row-spans"),
                        Theme::secondaryLabel(), kSpansWidth, this));
    row->addWidget(cell(durationLabel(summary.durationMs), QStringLiteral("trace-dashboard-list-row-duration"),
                        Theme::secondaryLabel(), kDurationWidth, this));
    row->addWidget(cell(startTimeLabel(summary.startEpochMs), QStringLiteral("trace-dashboard-list-row-time"),
                        Theme::tertiaryLabel(), kTimeWidth, this));
}

// Zero is tested first, or it would come out as "0ms". 1500 gives "1.50s", but -1500 stays
// "-1500ms", since only values above 999 turn into seconds.
QString TraceListRow::durationLabel(qint64 ms)
{
    if (ms == 0)
        return QString(QChar(0x2014));
    if (ms > 999)
        return QString::number(double(ms) / 1000.0, 'f', 2) + u's';
    return QString::number(ms) + QStringLiteral("ms");
}

QString TraceListRow::startTimeLabel(qint64 epochMs) { return TimeOfDayFormat::text(epochMs); }

// Rows with an even index paint nothing, so the list's background shows through; the
// half-transparent stripe blends with it.
void TraceListRow::paintEvent(QPaintEvent*)
{
    if (!isStriped())
        return;
    QColor stripe = Theme::controlBackground();
    stripe.setAlphaF(0.5);
    QPainter(this).fillRect(rect(), stripe);
}

void TraceListRow::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button clears the flag, so it also cancels a left click in progress.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TraceListRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Read and cleared in one step, so a release outside the row leaves no press behind for a
    // later one. The signal comes last because its handler may cause the list to be rebuilt, and
    // nothing here touches the row afterwards.
    const bool wasPressed = std::exchange(pressed_, false);
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(summary_.traceId);
}

} // namespace zenquil
