#pragma once

#include "Services/Dashboards/SpanRow.h"
#include "Services/Dashboards/StoredSpan.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QScrollArea>
#include <QStringList>

#include <optional>

namespace zenquil {

class TraceWaterfallCanvas;

// One trace's spans on a common time axis: a row per span in tree order, its name indented
// by depth, a bar from start to end coloured by the name's area. A click on a row selects its
// span (the selection belongs to the caller). Everything is derived from the spans at each
// paint; scrolls both ways once the window is narrower than the smallest content width.
class TraceWaterfallView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kNameColumnWidth = 200;
    static constexpr int kMinimumContentWidth = 700;
    static constexpr int kRowHeight = 20;
    static constexpr int kIndentPerDepth = 12;
    static constexpr int kLeadingInset = 8;
    static constexpr int kBarHeight = 14;
    static constexpr int kMinimumBarWidth = 4;
    static constexpr int kLabelGap = 4;
    static constexpr int kMarkerDiameter = 6;
    static constexpr int kAxisHeight = 16;
    static constexpr int kAxisGap = 2;
    static constexpr int kHorizontalMargin = 16;
    static constexpr int kBottomMargin = 8;

    explicit TraceWaterfallView(QWidget* parent = nullptr);

    void setSpans(QList<StoredSpan> spans);
    const QList<StoredSpan>& spans() const { return spans_; }
    void setSelectedSpan(const std::optional<StoredSpan>& span);
    const std::optional<StoredSpan>& selectedSpan() const { return selectedSpan_; }

    // Derived values, afresh on every call.
    qint64 windowStart() const;
    qint64 windowEnd() const;
    // The window length when positive, else 1.
    qint64 divisor() const;
    QList<SpanRow> rows() const;
    // Content width C and bar area width B for the width the view is given now.
    qreal contentWidth() const;
    qreal barAreaWidth() const { return contentWidth() - kNameColumnWidth; }
    QStringList axisLabels() const;
    // Offset and width of a span in a bar area of width `barArea`.
    struct BarExtent {
        qreal offset = 0;
        qreal width = 0;
    };
    BarExtent barExtent(const StoredSpan& span, qreal barArea) const;
    // In the canvas's coordinates: a row's rectangle, where its name starts, and its bar
    // (or, for a span without duration, the marker's bounding square).
    QRectF rowRect(int row) const;
    qreal nameLeft(int row) const;
    QRectF barRect(int row) const;
    QWidget* canvas() const;

    // "1.5s" above 999 ms, else "42ms"; always with ".".
    static QString durationLabel(qint64 ms);
    static QColor spanColor(const QString& name);

signals:
    // A click on a row: a copy of that row's span.
    void spanClicked(const zenquil::StoredSpan& span);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TraceWaterfallCanvas;
    void updateCanvasSize();

    QList<StoredSpan> spans_;
    std::optional<StoredSpan> selectedSpan_;
    TraceWaterfallCanvas* canvas_ = nullptr;
};

} // namespace zenquil
