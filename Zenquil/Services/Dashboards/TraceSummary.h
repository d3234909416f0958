#pragma once

#include <QMetaType>
#include <QString>

namespace zenquil {

// One trace of a pane file, as the trace list shows it.
struct TraceSummary {
    QString traceId;
    QString rootName;       // name of the trace's root span (first span when no span is a root)
    qint64 startEpochMs = 0; // earliest start among all spans of the trace
    qint64 durationMs = 0;   // latest end minus that start, saturated at the int64 maximum
    qsizetype spanCount = 0;

    const QString& id() const { return traceId; }
    bool operator==(const TraceSummary&) const = default;
};

} // namespace zenquil

Q_DECLARE_METATYPE(zenquil::TraceSummary)
