#pragma once

#include "Services/Dashboards/TraceSummary.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace zenquil {

// The traces of one pane file: a filter field and the file's span count above the list of
// summaries (as the caller filtered them), or the empty state. The filter text belongs to
// the caller: edits are reported at once and never trimmed.
class TraceListView : public QWidget {
    Q_OBJECT
public:
    explicit TraceListView(QWidget* parent = nullptr);

    void setSummaries(const QList<TraceSummary>& summaries);
    const QList<TraceSummary>& summaries() const { return summaries_; }
    void setTotalSpanCount(qsizetype count);
    void setFilterText(const QString& text);
    QString filterText() const;

    // "1 span", "0 spans", "2 spans": no grouping.
    static QString spanCountText(qsizetype count);

signals:
    void filterTextEdited(const QString& text);
    void traceSelected(const QString& traceId);

private:
    void rebuildRows();

    QList<TraceSummary> summaries_;
    QLineEdit* filterField_ = nullptr;
    QLabel* spanCount_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* emptyState_ = nullptr;
};

} // namespace zenquil
