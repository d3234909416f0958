#pragma once

#include "Services/Dashboards/TraceSummary.h"

#include <QWidget>

namespace zenquil {

// One trace in the list: root name, span count, duration and time of day. Odd rows are
// striped; a click anywhere in the row opens the trace.
class TraceListRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpansWidth = 60;
    static constexpr int kDurationWidth = 90;
    static constexpr int kTimeWidth = 90;

    TraceListRow(const TraceSummary& summary, int rowIndex, QWidget* parent = nullptr);

    const TraceSummary& summary() const { return summary_; }
    int rowIndex() const { return rowIndex_; }
    bool isStriped() const { return rowIndex_ % 2 != 0; }

    // "—" for 0, "1.23s" above 999 ms, else "42ms" (negative values too); always with ".".
    static QString durationLabel(qint64 ms);
    // The time of day of a start, in the current locale's medium time format.
    static QString startTimeLabel(qint64 epochMs);

signals:
    void clicked(const QString& traceId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TraceSummary summary_;
    int rowIndex_;
    bool pressed_ = false;
};

} // namespace zenquil
