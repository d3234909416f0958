#pragma once

#include "Services/Dashboards/SpanRow.h"
#include "Services/Dashboards/StoredSpan.h"

#include <QList>

namespace zenquil {

// The waterfall of one trace's spans: the span tree in pre-order, roots and siblings by
// ascending start (input order on ties), each with its depth. Every span gives at most one
// row, so parent loops and repeated span ids end; a span reachable only through a loop
// gives none. Pure.
QList<SpanRow> buildWaterfallRows(const QList<StoredSpan>& spans);

} // namespace zenquil
