#pragma once

#include "Platform/Tracing/SpanAttributes.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace zenquil {

class SpanProcessor;

using SpanClock = std::chrono::system_clock;
using SpanTime = SpanClock::time_point;

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

// Identity of a span: which trace it belongs to and which span it is.
struct SpanContext {
    TraceId traceId{};
    SpanId spanId{};

    // Random, never all zero.
    static TraceId randomTraceId();
    static SpanId randomSpanId();
    // Lower-case hexadecimal: 32 and 16 digits.
    static QString hex(const TraceId& id);
    static QString hex(const SpanId& id);

    bool operator==(const SpanContext&) const = default;
};

// A finished span as the exporters see it.
struct SpanData {
    QString name;
    SpanContext context;
    std::optional<SpanId> parentSpanId; // absent for a root span
    SpanTime startTime;
    SpanTime endTime;
    SpanAttributes attributes;
};

// One open or finished span. Safe to use from any thread. end() counts once: the first
// end fixes the end time and hands the span to its processor; later ends change nothing.
class Span {
public:
    Span(QString name, SpanContext context, std::optional<SpanId> parentSpanId, SpanTime startTime,
         std::shared_ptr<SpanProcessor> processor);
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

    const QString& name() const { return name_; }
    const SpanContext& context() const { return context_; }
    const std::optional<SpanId>& parentSpanId() const { return parentSpanId_; }
    SpanTime startTime() const { return startTime_; }

    // Ignored once the span has ended.
    void setAttribute(const QString& key, const QString& value);
    void setAttributes(const SpanAttributes& attributes);

    // At endTime when given, else now.
    void end(std::optional<SpanTime> endTime = std::nullopt);
    bool hasEnded() const;

    SpanData data() const;

private:
    const QString name_;
    const SpanContext context_;
    const std::optional<SpanId> parentSpanId_;
    const SpanTime startTime_;
    // Kept for the life of the span: it is exported through the processor that was current
    // when it started, also after a reconfiguration.
    const std::shared_ptr<SpanProcessor> processor_;

    mutable std::mutex mutex_;
    SpanAttributes attributes_;
    std::optional<SpanTime> endTime_;
};

} // namespace zenquil
