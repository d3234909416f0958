/*
 * Gives each new span its identity: a fresh span id, and a trace id taken from the parent or,
 * without one, newly drawn. The span is handed a share of the processor, so it does not need this
 * tracer to outlive it.
 */
#include "Platform/Tracing/Tracer.h"

namespace zenquil {

Tracer::Tracer(QString instrumentationName, QString instrumentationVersion, std::shared_ptr<SpanProcessor> processor)
    : name_(std::move(instrumentationName))
    , version_(std::move(instrumentationVersion))
    , processor_(std::move(processor))
{
}

std::shared_ptr<Span> Tracer::startSpan(const QString& name, const std::optional<SpanContext>& parent,
                                        std::optional<SpanTime> startTime) const
{
    SpanContext context;
    context.traceId = parent ? parent->traceId : SpanContext::randomTraceId();
    context.spanId = SpanContext::randomSpanId();
    std::optional<SpanId> parentSpanId;
    if (parent)
        parentSpanId = parent->spanId;
    return std::make_shared<Span>(name, context, parentSpanId, startTime.value_or(SpanClock::now()), processor_);
}

} // namespace zenquil
