/*
 * Switches between the filtered trace list and one opened trace, both derived from the stored
 * spans. A setter stores its part of the state (spans, filter text, opened trace id) and then runs
 * update(), which recomputes the summaries and pushes them into the child views. Edits and clicks
 * in the list, and the detail's back request, return through those same setters. The detail widget
 * exists only while a trace is open.
 */
#include "Views/Dashboards/TracePaneDetailView.h"

#include "Services/Dashboards/BuildTraceSummaries.h"
#include "Views/Dashboards/TraceDetailView.h"
#include "Views/Dashboards/TraceListView.h"

#include <QVBoxLayout>

namespace zenquil {

TracePaneDetailView::TracePaneDetailView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trace-dashboard-pane-detail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new TraceListView(this);
    column->addWidget(list_);
    connect(list_, &TraceListView::filterTextEdited, this, &TracePaneDetailView::setFilterText);
    connect(list_, &TraceListView::traceSelected, this, &TracePaneDetailView::selectTrace);
    update();
}

void TracePaneDetailView::setSpans(QList<StoredSpan> spans)
{
    spans_ = std::move(spans);
    update();
}

QList<TraceSummary> TracePaneDetailView::filtered(const QList<TraceSummary>& summaries, const QString& filterText)
{
    if (filterText.isEmpty())
        return summaries;
    QList<TraceSummary> kept;
    for (const TraceSummary& summary : summaries) {
        if (summary.rootName.contains(filterText, Qt::CaseInsensitive))
            kept.append(summary);
    }
    return kept;
}

QList<TraceSummary> TracePaneDetailView::summaries() const
{
    return filtered(buildTraceSummaries(spans_), filterText_);
}

void TracePaneDetailView::setFilterText(const QString& text)
{
    // Unchanged text stops here, before the summaries are rebuilt for nothing.
    if (filterText_ == text)
        return;
    filterText_ = text;
    update();
}

void TracePaneDetailView::selectTrace(const QString& traceId)
{
    selectedTraceId_ = traceId;
    update();
}

void TracePaneDetailView::goBack()
{
    if (!selectedTraceId_)
        return;
    selectedTraceId_.reset();
    update();
}

// Hides QWidget::update(): a plain update() inside this class re-derives the child views and does
// not merely schedule a repaint.
void TracePaneDetailView::update()
{
    const QList<TraceSummary> shown = summaries();
    if (!selectedTraceId_) {
        // Called from the detail's own back button: it goes once that click is over.
        if (detail_) {
            detail_->hide();
            detail_->deleteLater();
            // deleteLater() leaves the object alive for now, so the QPointer would not clear
            // itself yet. Without this reset, a trace selected in the meantime would reuse the
            // dying widget.
            detail_ = nullptr;
        }
        list_->setFilterText(filterText_);
        list_->setSummaries(shown);
        list_->setTotalSpanCount(spans_.size());
        list_->show();
        return;
    }

    const QString& traceId = *selectedTraceId_;
    // Stands in when the opened trace is not among the shown ones, for example because the filter
    // excludes its root name. The id then fills both text fields.
    TraceSummary summary{traceId, traceId, 0, 0, 0};
    for (const TraceSummary& candidate : shown) {
        if (candidate.traceId == traceId) {
            summary = candidate;
            break;
        }
    }
    QList<StoredSpan> traceSpans;
    // Taken from all the spans, not the filtered summaries, so a filter change does not empty an
    // opened trace.
    for (const StoredSpan& span : spans_) {
        if (span.traceId == traceId)
            traceSpans.append(span);
    }
    // The list keeps its counts current while hidden, so going back shows them at once.
    list_->setSummaries(shown);
    list_->setTotalSpanCount(spans_.size());
    list_->hide();
    if (detail_) {
        detail_->setTrace(summary, traceSpans);
        return;
    }
    detail_ = new TraceDetailView(summary, traceSpans, this);
    connect(detail_, &TraceDetailView::backRequested, this, &TracePaneDetailView::goBack);
    layout()->addWidget(detail_);
    detail_->show();
}

} // namespace zenquil
