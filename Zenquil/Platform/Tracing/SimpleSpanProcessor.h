#pragma once

#include "Platform/Tracing/SpanExporter.h"
#include "Platform/Tracing/SpanProcessor.h"

#include <memory>
#include <mutex>

namespace zenquil {

// Hands each ended span to the exporter at once, one span per export call. Calls are
// serialised, so the exporter never sees two exports at the same time.
class SimpleSpanProcessor final : public SpanProcessor {
public:
    explicit SimpleSpanProcessor(std::shared_ptr<SpanExporter> exporter);

    void onEnd(const SpanData& span) override;
    void forceFlush() override;
    void shutdown() override;

    const std::shared_ptr<SpanExporter>& exporter() const { return exporter_; }

private:
    const std::shared_ptr<SpanExporter> exporter_;
    std::mutex mutex_;
};

} // namespace zenquil
