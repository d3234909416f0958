/*
 * Passes each ended span to the exporter on the calling thread, with one mutex shared by exports,
 * flushes and shutdown; without an exporter, all three calls return before taking the lock.
 */
#include "Platform/Tracing/SimpleSpanProcessor.h"

namespace zenquil {

SimpleSpanProcessor::SimpleSpanProcessor(std::shared_ptr<SpanExporter> exporter)
    : exporter_(std::move(exporter))
{
}

void SimpleSpanProcessor::onEnd(const SpanData& span)
{
    if (!exporter_)
        return;
    std::lock_guard lock(mutex_);
    exporter_->exportSpans({span});
}

void SimpleSpanProcessor::forceFlush()
{
    if (!exporter_)
        return;
    std::lock_guard lock(mutex_);
    exporter_->flush();
}

void SimpleSpanProcessor::shutdown()
{
    if (!exporter_)
        return;
    std::lock_guard lock(mutex_);
    exporter_->shutdown();
}

} // namespace zenquil
