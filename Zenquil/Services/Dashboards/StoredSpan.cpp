/*
 * Compares spans field by field, unlike the defaulted operator==, so a field added to the struct
 * must be added here by hand.
 */
#include "Services/Dashboards/StoredSpan.h"

namespace zenquil {

bool StoredSpan::hasSameContents(const StoredSpan& other) const
{
    return name == other.name && traceId == other.traceId && spanId == other.spanId
        && parentSpanId == other.parentSpanId && startEpochMs == other.startEpochMs
        && endEpochMs == other.endEpochMs && durationMs == other.durationMs && attributes == other.attributes;
}

} // namespace zenquil
