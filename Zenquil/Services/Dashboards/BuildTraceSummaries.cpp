#include "Services/Dashboards/BuildTraceSummaries.h"

#include "Services/Dashboards/SpanRootRule.h"
#include "Services/Dashboards/UnicodeScalarOrder.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace zenquil {

namespace {

TraceSummary summarize(const QString& traceId, const QList<StoredSpan>& group)
{
    const SpanRootRule roots(group);
    const StoredSpan* root = nullptr;
    qint64 start = std::numeric_limits<qint64>::max();
    qint64 end = std::numeric_limits<qint64>::min();
    for (const StoredSpan& span : group) {
        // Strictly earlier only: among roots that start together the first in input order wins.
        if (roots.isRoot(span) && (!root || span.startEpochMs < root->startEpochMs))
            root = &span;
        start = std::min(start, span.startEpochMs);
        end = std::max(end, span.endEpochMs);
    }

    TraceSummary summary;
    summary.traceId = traceId;
    // Without a root every parent link runs in a loop; the first span names the trace then.
    summary.rootName = root ? root->name : group.first().name;
    summary.startEpochMs = start;
    // The latest end is at least the end of the earliest span, so this can only overflow
    // upwards, when the trace spans more than the int64 range of milliseconds.
    if (__builtin_sub_overflow(end, start, &summary.durationMs))
        summary.durationMs = std::numeric_limits<qint64>::max();
    summary.spanCount = group.size();
    return summary;
}

} // namespace

QList<TraceSummary> buildTraceSummaries(const QList<StoredSpan>& spans)
{
    QHash<QString, QList<StoredSpan>> groups;
    for (const StoredSpan& span : spans)
        groups[span.traceId].append(span);

    QList<TraceSummary> summaries;
    summaries.reserve(groups.size());
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        summaries.append(summarize(it.key(), it.value()));

    std::sort(summaries.begin(), summaries.end(), [](const TraceSummary& a, const TraceSummary& b) {
        if (a.startEpochMs != b.startEpochMs)
            return a.startEpochMs > b.startEpochMs;
        return UnicodeScalarOrder::less(a.traceId, b.traceId);
    });
    return summaries;
}

} // namespace zenquil
