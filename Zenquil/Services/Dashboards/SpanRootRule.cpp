/*
 * Gathers one input's span ids into a set, making each root check a hash lookup.
 */
#include "Services/Dashboards/SpanRootRule.h"

namespace zenquil {

SpanRootRule::SpanRootRule(const QList<StoredSpan>& spans)
{
    knownSpanIds_.reserve(spans.size());
    for (const StoredSpan& span : spans)
        knownSpanIds_.insert(span.spanId);
}

} // namespace zenquil
