#pragma once

#include "Services/Dashboards/StoredSpan.h"
#include "Services/Dashboards/TraceSummary.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QSplitter;

namespace zenquil {

class TruncatingLabel;
class SpanDetailView;
class TraceWaterfallView;

// One trace: a toolbar with the way back, the root name, span count and duration, above a
// split of the waterfall and, while a span is selected, that span's details. The selected
// span is a copy and outlives new spans for the same trace.
class TraceDetailView : public QWidget {
    Q_OBJECT
public:
    TraceDetailView(const TraceSummary& summary, const QList<StoredSpan>& spans, QWidget* parent = nullptr);

    // New contents for the same view; the selected span stays as it was.
    void setTrace(const TraceSummary& summary, const QList<StoredSpan>& spans);
    const TraceSummary& summary() const { return summary_; }
    const std::optional<StoredSpan>& selectedSpan() const { return selectedSpan_; }
    void selectSpan(const StoredSpan& span);

    // "1.23s" above 999 ms, else "42ms"; always with ".".
    static QString durationLabel(qint64 ms);

signals:
    void backRequested();

private:
    void updateToolbar();

    TraceSummary summary_;
    std::optional<StoredSpan> selectedSpan_;
    TruncatingLabel* rootName_ = nullptr;
    QLabel* spanCount_ = nullptr;
    QLabel* duration_ = nullptr;
    QSplitter* split_ = nullptr;
    TraceWaterfallView* waterfall_ = nullptr;
    SpanDetailView* spanDetail_ = nullptr;
};

} // namespace zenquil
