/*
 * Shows one span as a scrolling panel of read-only labels. The constructor sets up the scroll area
 * once, and rebuild() then makes the whole content from span_, the view's own copy of the span.
 * setSpan() stores a new copy and runs rebuild() again unless the two spans are equal. No label is
 * updated in place, so the panel matches span_ only if every change to span_ is followed by
 * rebuild().
 */
#include "Views/Dashboards/SpanDetailView.h"

#include "Services/Dashboards/UnicodeScalarOrder.h"
#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/TruncatingLabel.h"
#include "Views/Dashboards/TimeOfDayFormat.h"
#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace zenquil {

namespace {

// Returns a box owned by parent, with the title in small capitals above the value; the caller
// still has to put it in a layout. A value too wide for its place is elided in the middle, so both
// ends of a long id stay readable.
QWidget* labelledValue(const QString& title, const QString& value, const QString& objectName, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // No parent is passed because adding the label to the box's layout makes the box its parent.
    column->addWidget(DashboardWidgets::label(title.toUpper(), Fonts::font(TextStyle::Caption2), Theme::tertiaryLabel()));
    auto* text = new TruncatingLabel(Qt::ElideMiddle, box);
    text->setObjectName(objectName);
    text->setFont(DashboardWidgets::mono(10));
    DashboardWidgets::setTextColour(text, Theme::primaryLabel());
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFullText(value);
    column->addWidget(text);
    return box;
}

} // namespace

SpanDetailView::SpanDetailView(const StoredSpan& span, QWidget* parent)
    : QScrollArea(parent)
    , span_(span)
{
    setObjectName(QStringLiteral("trace-dashboard-detail-panel"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With the horizontal scroll bar off, this is what
    // makes long attribute texts wrap instead of running out of sight.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DashboardWidgets::fill(viewport(), Theme::controlBackground());
    rebuild();
}

void SpanDetailView::setSpan(const StoredSpan& span)
{
    // A rebuild replaces every label, which would drop a text selection and the scroll position,
    // so an equal span changes nothing.
    if (span == span_)
        return;
    span_ = span;
    rebuild();
}

// Sorting a copy of the keys makes the order independent of the one in which the container returns
// them.
QStringList SpanDetailView::sortedKeys(const SpanAttributes& attributes)
{
    QStringList keys = attributes.keys();
    std::stable_sort(keys.begin(), keys.end(), UnicodeScalarOrder::less);
    return keys;
}

void SpanDetailView::rebuild()
{
    // Made without a parent: setWidget() at the end hands it to the scroll area, which owns it
    // from then on.
    auto* content = new QWidget;
    DashboardWidgets::fill(content, Theme::controlBackground());
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(16);
    first->addWidget(labelledValue(QStringLiteral("Name"), span_.name, QStringLiteral("trace-dashboard-detail-name"), content), 1);
    // Milliseconds are kept at any length here, so 1234 reads "1234ms" and not "1.23s" as in the
    // trace's toolbar.
    first->addWidget(labelledValue(QStringLiteral("Duration"), QString::number(span_.durationMs) + QStringLiteral("ms"),
                                   QStringLiteral("trace-dashboard-detail-duration"), content));
    first->addWidget(labelledValue(QStringLiteral("Start"), TimeOfDayFormat::text(span_.startEpochMs),
                                   QStringLiteral("trace-dashboard-detail-start"), content));
    stack->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(16);
    second->addWidget(labelledValue(QStringLiteral("TraceID"), span_.traceId, QStringLiteral("trace-dashboard-detail-trace-id"), content), 1);
    second->addWidget(labelledValue(QStringLiteral("SpanID"), span_.spanId, QStringLiteral("trace-dashboard-detail-span-id"), content), 1);
    stack->addLayout(second);

    // A span without attributes gets neither the divider nor the heading.
    if (!span_.attributes.isEmpty()) {
        stack->addWidget(DashboardWidgets::divider(Qt::Horizontal, content));
        stack->addWidget(DashboardWidgets::label(QStringLiteral("ATTRIBUTES"), Fonts::font(TextStyle::Caption),
                                                 Theme::secondaryLabel(), content));
        for (const QString& key : sortedKeys(span_.attributes)) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->setAlignment(Qt::AlignTop);
            QLabel* keyLabel = DashboardWidgets::label(key, DashboardWidgets::mono(10), Theme::secondaryLabel(), content);
            keyLabel->setObjectName(QStringLiteral("trace-dashboard-detail-attribute-key"));
            // Each attribute row has a layout of its own, so only this fixed width makes the
            // values start at the same x in all rows.
            keyLabel->setFixedWidth(180);
            keyLabel->setWordWrap(true);
            keyLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            QLabel* valueLabel = DashboardWidgets::label(span_.attributes.value(key), DashboardWidgets::mono(10),
                                                         Theme::primaryLabel(), content);
            valueLabel->setObjectName(QStringLiteral("trace-dashboard-detail-attribute-value"));
            valueLabel->setWordWrap(true);
            valueLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(keyLabel, 0, Qt::AlignTop);
            row->addWidget(valueLabel, 1, Qt::AlignTop);
            stack->addLayout(row);
        }
    }
    // Takes up the spare height, so a short span's rows stay at the top instead of spreading over
    // the viewport.
    stack->addStretch(1);
    // Replaces (and deletes) the previous content.
    setWidget(content);
}

} // namespace zenquil
