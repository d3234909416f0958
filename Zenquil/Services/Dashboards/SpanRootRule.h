#pragma once

#include "Services/Dashboards/StoredSpan.h"

#include <QList>
#include <QSet>
#include <QString>

namespace zenquil {

// The one rule for a root, shared by the trace summaries and the waterfall: a span without a
// parent id, or whose parent id names no span of the same input (the parent went to another
// pane's file or was trimmed away).
class SpanRootRule {
public:
    explicit SpanRootRule(const QList<StoredSpan>& spans);

    bool isKnown(const QString& spanId) const { return knownSpanIds_.contains(spanId); }
    bool isRoot(const StoredSpan& span) const { return !span.parentSpanId || !isKnown(*span.parentSpanId); }

private:
    QSet<QString> knownSpanIds_;
};

} // namespace zenquil
