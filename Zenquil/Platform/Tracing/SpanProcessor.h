#pragma once

#include "Platform/Tracing/Span.h"

namespace zenquil {

// Sees every span that ends.
class SpanProcessor {
public:
    virtual ~SpanProcessor() = default;
    virtual void onEnd(const SpanData& span) = 0;
    virtual void forceFlush() = 0;
    virtual void shutdown() = 0;
};

} // namespace zenquil
