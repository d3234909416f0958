#pragma once

#include "Services/Dashboards/StoredSpan.h"
#include "Services/Dashboards/TraceSummary.h"
#include "Views/Dashboards/TraceDetailView.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zenquil {


class TraceListView;

// The right column for a selected pane: its traces as a list filtered by root name, or one
// trace in detail. The filter and the opened trace are this view's own state and survive new
// spans (another pane, or the pane's file changing).
class TracePaneDetailView : public QWidget {
    Q_OBJECT
public:
    explicit TracePaneDetailView(QWidget* parent = nullptr);

    void setSpans(QList<StoredSpan> spans);
    const QList<StoredSpan>& spans() const { return spans_; }
    const std::optional<QString>& selectedTraceId() const { return selectedTraceId_; }
    const QString& filterText() const { return filterText_; }

    // The pane's summaries, newest first, kept when their root name contains the filter text
    // (ignoring case; the text is not trimmed).
    QList<TraceSummary> summaries() const;
    static QList<TraceSummary> filtered(const QList<TraceSummary>& summaries, const QString& filterText);

    void setFilterText(const QString& text);
    void selectTrace(const QString& traceId);
    void goBack();

    TraceListView* listView() const { return list_; }
    TraceDetailView* detailView() const { return detail_; }

private:
    void update();

    QList<StoredSpan> spans_;
    std::optional<QString> selectedTraceId_;
    QString filterText_;
    TraceListView* list_ = nullptr;
    QPointer<TraceDetailView> detail_;
};

} // namespace zenquil
