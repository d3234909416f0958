#pragma once

#include "Platform/Tracing/Span.h"

#include <vector>

namespace zenquil {

enum class ExportResult { Success, Failure };

// Receives finished spans from a span processor.
class SpanExporter {
public:
    virtual ~SpanExporter() = default;
    virtual ExportResult exportSpans(const std::vector<SpanData>& spans) = 0;
    virtual ExportResult flush() = 0;
    virtual void shutdown() = 0;
};

} // namespace zenquil
