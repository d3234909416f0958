/*
 * Draws the spans of a trace as rows of bars under a time axis, inside a scroll area. The view
 * holds the spans and the selection and does all the geometry; the canvas it scrolls asks it for
 * rows, rectangles and labels while painting and when testing a click. Since both uses share
 * rowRect(), what is drawn and what reacts to the mouse coincide. New spans or a new viewport size
 * must go through updateCanvasSize(), because the canvas is not sized by the scroll area.
 */
#include "Views/Dashboards/TraceWaterfallView.h"

#include "Services/Dashboards/BuildWaterfallRows.h"
#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zenquil {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Only an edited file comes near the limits: saturate rather than wrap.
qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 result = 0;
    // Overflow depends on the sign of b: subtracting a negative number can only run past the top,
    // a positive one only past the bottom. So kMax - (-1) gives kMax, and kMin - 1 gives kMin.
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? kMax : kMin;
    return result;
}

// Drops the fraction towards zero, 12.9 to 12 and -12.9 to -12. The checks come first because
// converting a double outside the qint64 range is undefined behaviour.
qint64 truncatedMs(double value)
{
    if (!std::isfinite(value))
        return 0;
    // As a double this literal is 2^63, one more than the largest qint64, hence >=. Its negative
    // is exactly the smallest qint64 and still converts, hence the strict < below.
    if (value >= 9.2233720368547758e18)
        return kMax;
    if (value < -9.2233720368547758e18)
        return kMin;
    return qint64(std::trunc(value));
}

} // namespace

// The scrolled surface. It keeps no data of its own, only a pointer back to the view that owns it,
// and it works in its own coordinates, which do not change with scrolling.
class TraceWaterfallCanvas : public QWidget {
public:
    explicit TraceWaterfallCanvas(TraceWaterfallView* view)
        : QWidget(view)
        , view_(view)
    {
        setObjectName(QStringLiteral("trace-dashboard-waterfall-canvas"));
        DashboardWidgets::fill(this, Theme::paneBackground());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal content = view_->contentWidth();
        const qreal barArea = view_->barAreaWidth();
        const qreal left = TraceWaterfallView::kHorizontalMargin;
        const qreal barLeft = left + TraceWaterfallView::kNameColumnWidth;

        const QFont axisFont = DashboardWidgets::mono(9);
        const QFont nameFont = DashboardWidgets::mono(10);
        const QFontMetricsF axisMetrics(axisFont);
        const QFontMetricsF nameMetrics(nameFont);

        painter.setFont(axisFont);
        painter.setPen(Theme::secondaryLabel());
        const QStringList labels = view_->axisLabels();
        for (int k = 0; k < labels.size(); ++k) {
            // Six labels mark the fifths of the bar area. With the minimum content width of 700
            // the area is 500 wide and starts at 216, so label 1 is centred at 316.
            const qreal centre = barLeft + k * barArea / 5.0;
            // One spare pixel on each side keeps rounding of the measured width from clipping the
            // text.
            const qreal width = axisMetrics.horizontalAdvance(labels[k]);
            painter.drawText(QRectF(centre - width / 2 - 1, 0, width + 2, TraceWaterfallView::kAxisHeight),
                             Qt::AlignCenter, labels[k]);
        }

        const QList<SpanRow> rows = view_->rows();
        const std::optional<StoredSpan>& selected = view_->selectedSpan();
        QColor selectedFill = Theme::accent();
        selectedFill.setAlphaF(0.1);
        QColor stripe = Theme::controlBackground();
        stripe.setAlphaF(0.5);
        QColor outline = Theme::accent();
        outline.setAlphaF(0.4);

        for (int i = 0; i < rows.size(); ++i) {
            const SpanRow& row = rows[i];
            const QRectF rect = view_->rowRect(i);
            // Compared by id, so a selection copied from an earlier set of spans still marks its
            // row after setSpans().
            const bool isSelected = selected && selected->id == row.span.id;
            // The selection colour replaces the stripe rather than being blended over it.
            if (isSelected)
                painter.fillRect(rect, selectedFill);
            else if (i % 2 == 1)
                painter.fillRect(rect, stripe);

            const qreal nameLeft = view_->nameLeft(i);
            // The column's right edge is fixed, so deeper names get less room: 192 pixels at depth
            // 0 and 12 fewer per level. From depth 16 on nothing is left, and the bound keeps the
            // width from going negative.
            const qreal nameWidth = std::max<qreal>(0, left + TraceWaterfallView::kNameColumnWidth - nameLeft);
            painter.setFont(nameFont);
            painter.setPen(Theme::primaryLabel());
            painter.drawText(QRectF(nameLeft, rect.top(), nameWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             nameMetrics.elidedText(row.span.name, Qt::ElideMiddle, nameWidth));

            const QColor colour = TraceWaterfallView::spanColor(row.span.name);
            const QRectF bar = view_->barRect(i);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // A span without duration gets a round marker and no duration text.
            if (row.span.durationMs == 0) {
                painter.drawEllipse(bar);
            } else {
                painter.drawRoundedRect(bar, 2, 2);
                painter.setFont(axisFont);
                painter.setPen(Theme::secondaryLabel());
                const QString label = TraceWaterfallView::durationLabel(row.span.durationMs);
                const qreal labelLeft = bar.right() + TraceWaterfallView::kLabelGap;
                painter.drawText(QRectF(labelLeft, rect.top(), axisMetrics.horizontalAdvance(label) + 2, rect.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, label);
            }
            // The bar's brush must be cleared, or drawRect() below would fill the whole selected
            // row with it.
            painter.setBrush(Qt::NoBrush);
            if (isSelected) {
                // Antialiasing is off for the outline, to keep it one sharp pixel wide. Such a
                // rectangle covers one pixel more than its size on the right and bottom, which the
                // -1 adjustments take back.
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(QPen(outline, 1));
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
                painter.setRenderHint(QPainter::Antialiasing, true);
            }
        }
        Q_UNUSED(content);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        const QList<SpanRow> rows = view_->rows();
        for (int i = 0; i < rows.size(); ++i) {
            // The row rectangle includes the name column, so a click on the name counts as well as
            // one on the bar. Clicks on the axis, the side margins or below the last row report
            // nothing.
            if (view_->rowRect(i).contains(event->position())) {
                // The span lives in the local list, so the reference stays valid even if a slot
                // calls setSpans() on the view.
                emit view_->spanClicked(rows[i].span);
                return;
            }
        }
    }

private:
    TraceWaterfallView* view_;
};

TraceWaterfallView::TraceWaterfallView(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("trace-dashboard-waterfall"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas keeps the size given by updateCanvasSize(); a resizable widget would be fitted to
    // the viewport by the scroll area.
    setWidgetResizable(false);
    DashboardWidgets::fill(viewport(), Theme::paneBackground());
    canvas_ = new TraceWaterfallCanvas(this);
    setWidget(canvas_);
    updateCanvasSize();
}

void TraceWaterfallView::setSpans(QList<StoredSpan> spans)
{
    spans_ = std::move(spans);
    updateCanvasSize();
    // Needed besides the resize: spans with the same row count leave the size as it was, and then
    // nothing else would trigger a repaint.
    canvas_->update();
}

void TraceWaterfallView::setSelectedSpan(const std::optional<StoredSpan>& span)
{
    selectedSpan_ = span;
    canvas_->update();
}

qint64 TraceWaterfallView::windowStart() const
{
    if (spans_.isEmpty())
        return 0;
    return std::min_element(spans_.cbegin(), spans_.cend(), [](const StoredSpan& a, const StoredSpan& b) {
               return a.startEpochMs < b.startEpochMs;
           })->startEpochMs;
}

// The latest end may belong to a different span than the earliest start. Without spans the window
// is 0 to 1.
qint64 TraceWaterfallView::windowEnd() const
{
    if (spans_.isEmpty())
        return 1;
    return std::max_element(spans_.cbegin(), spans_.cend(), [](const StoredSpan& a, const StoredSpan& b) {
               return a.endEpochMs < b.endEpochMs;
           })->endEpochMs;
}

// Keeps the fractions in barExtent() from dividing by zero when all spans share one instant, or by
// a negative length when the ends lie before the starts.
qint64 TraceWaterfallView::divisor() const
{
    const qint64 length = saturatingSub(windowEnd(), windowStart());
    return length > 0 ? length : 1;
}

QList<SpanRow> TraceWaterfallView::rows() const { return buildWaterfallRows(spans_); }

qreal TraceWaterfallView::contentWidth() const
{
    // The scrolled content keeps its side margins inside the width it is given.
    const int available = viewport()->width() - 2 * kHorizontalMargin;
    // A viewport of 800 gives 768. One of 600 would give 568 and is raised to 700, which makes the
    // canvas wider than the viewport and brings up the horizontal scroll bar.
    return available <= kMinimumContentWidth ? kMinimumContentWidth : available;
}

QStringList TraceWaterfallView::axisLabels() const
{
    const double d = double(divisor());
    QStringList labels;
    // For a window of 1234 ms the labels are 0ms, 246ms, 493ms, 740ms, 987ms and 1.2s.
    for (int k = 0; k <= 5; ++k)
        labels.append(durationLabel(truncatedMs(k / 5.0 * d)));
    return labels;
}

// Both ends are measured from the window start as fractions of its length. In a window from 1000
// to 2000 with a bar area of 500, a span from 1250 to 1500 gets offset 125 and width 125. One
// lasting 1 ms would be half a pixel wide and is widened to 4.
TraceWaterfallView::BarExtent TraceWaterfallView::barExtent(const StoredSpan& span, qreal barArea) const
{
    const qint64 start = windowStart();
    const double d = double(divisor());
    const double startFraction = double(saturatingSub(span.startEpochMs, start)) / d;
    const double endFraction = double(saturatingSub(span.endEpochMs, start)) / d;
    BarExtent extent;
    extent.offset = barArea * startFraction;
    extent.width = std::max<qreal>(barArea * (endFraction - startFraction), kMinimumBarWidth);
    return extent;
}

QRectF TraceWaterfallView::rowRect(int row) const
{
    // Row 3 starts at 16 + 2 + 3 * 20 = 78. The index is not checked here, unlike in nameLeft()
    // and barRect().
    return QRectF(kHorizontalMargin, kAxisHeight + kAxisGap + row * kRowHeight, contentWidth(), kRowHeight);
}

qreal TraceWaterfallView::nameLeft(int row) const
{
    const QList<SpanRow> all = rows();
    const int depth = row >= 0 && row < all.size() ? all[row].depth : 0;
    return kHorizontalMargin + kLeadingInset + kIndentPerDepth * qreal(depth);
}

QRectF TraceWaterfallView::barRect(int row) const
{
    // The rows are derived again from the spans, so an index is only meaningful until the next
    // setSpans().
    const QList<SpanRow> all = rows();
    if (row < 0 || row >= all.size())
        return {};
    const StoredSpan& span = all[row].span;
    const QRectF rect = rowRect(row);
    const BarExtent extent = barExtent(span, barAreaWidth());
    const qreal x = kHorizontalMargin + kNameColumnWidth + extent.offset;
    // The marker is centred on the start time, so it reaches 3 pixels to the left of where a bar
    // would begin.
    if (span.durationMs == 0)
        return QRectF(x - kMarkerDiameter / 2.0, rect.center().y() - kMarkerDiameter / 2.0, kMarkerDiameter,
                      kMarkerDiameter);
    return QRectF(x, rect.center().y() - kBarHeight / 2.0, extent.width, kBarHeight);
}

QWidget* TraceWaterfallView::canvas() const { return canvas_; }

QString TraceWaterfallView::durationLabel(qint64 ms)
{
    // 999 gives 999ms, 1000 gives 1.0s. Minutes are not split off: 90000 gives 90.0s.
    if (ms > 999)
        return QString::number(double(ms) / 1000.0, 'f', 1) + u's';
    return QString::number(ms) + QStringLiteral("ms");
}

QColor TraceWaterfallView::spanColor(const QString& name)
{
    // The area is the text before the first dot, or the whole name if there is none. It must match
    // exactly, case included: pane.open is blue, while panel.open falls through to gray.
    const qsizetype dot = name.indexOf(u'.');
    const QString area = dot < 0 ? name : name.left(dot);
    if (area == u"terminal")
        return Theme::accent();
    if (area == u"pane")
        return Theme::systemBlue();
    if (area == u"tab")
        return Theme::systemGreen();
    if (area == u"pr")
        return Theme::systemOrange();
    if (area == u"statusline")
        return Theme::systemPurple();
    if (area == u"session")
        return Theme::systemTeal();
    return Theme::systemGray();
}

void TraceWaterfallView::resizeEvent(QResizeEvent* event)
{
    // Also runs when a scroll bar appears or disappears, since that changes the viewport's size,
    // on which the content width depends.
    QScrollArea::resizeEvent(event);
    updateCanvasSize();
}

void TraceWaterfallView::updateCanvasSize()
{
    const int rowCount = int(rows().size());
    // The margins taken off in contentWidth() are added back, so a viewport of 800 gets a canvas
    // of exactly 800. Below 732, the minimum of 700 plus margins, it scrolls sideways.
    const int width = int(std::ceil(contentWidth())) + 2 * kHorizontalMargin;
    const int height = kAxisHeight + kAxisGap + rowCount * kRowHeight + kBottomMargin;
    // Ten rows need 16 + 2 + 200 + 8 = 226 pixels; a taller viewport is still covered in full.
    canvas_->resize(width, std::max(height, viewport()->height()));
}

} // namespace zenquil
