#pragma once

#include "Platform/Tracing/Span.h"

#include <memory>

namespace zenquil {

// An open span handed out by TracingService::startSpan; given back as a parent or to end().
class SpanHandle final {
public:
    explicit SpanHandle(std::shared_ptr<Span> span)
        : span(std::move(span))
    {
    }

    const std::shared_ptr<Span> span;
};

} // namespace zenquil
