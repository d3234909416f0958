#pragma once

#include "Services/Dashboards/StoredSpan.h"
#include "Services/Dashboards/TraceSummary.h"

#include <QList>

namespace zenquil {

// One summary per distinct trace id of the spans, newest first; summaries that start at the
// same time are ordered by trace id. Pure.
QList<TraceSummary> buildTraceSummaries(const QList<StoredSpan>& spans);

} // namespace zenquil
