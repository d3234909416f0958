/*
 * Collects attributes on a span until it ends, then hands a snapshot to the processor on the
 * thread that called end(). One mutex guards the attributes and the end time, whose presence marks
 * the span as ended; the other fields are const and need no lock.
 */
#include "Platform/Tracing/Span.h"

#include "Platform/Tracing/SpanProcessor.h"

#include <sodium.h>

#include <algorithm>

namespace zenquil {

namespace {

void ensureSodium()
{
    // sodium_init is itself safe to call more than once; the static keeps it to one call.
    static const int initialized = sodium_init();
    (void)initialized;
}

template <std::size_t N>
std::array<std::uint8_t, N> randomNonZero()
{
    ensureSodium();
    std::array<std::uint8_t, N> id{};
    // An all-zero draw is repeated, so a random id never equals the zero id of a default
    // SpanContext.
    do {
        randombytes_buf(id.data(), id.size());
    } while (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; }));
    return id;
}

template <std::size_t N>
QString toHex(const std::array<std::uint8_t, N>& id)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(int(N * 2));
    for (std::uint8_t b : id) {
        // High half first: byte 0x3a gives "3", then "a". Leading zeros stay, so each byte takes
        // two digits.
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0f]);
    }
    return out;
}

} // namespace

TraceId SpanContext::randomTraceId() { return randomNonZero<16>(); }
SpanId SpanContext::randomSpanId() { return randomNonZero<8>(); }
QString SpanContext::hex(const TraceId& id) { return toHex(id); }
QString SpanContext::hex(const SpanId& id) { return toHex(id); }

Span::Span(QString name, SpanContext context, std::optional<SpanId> parentSpanId, SpanTime startTime,
           std::shared_ptr<SpanProcessor> processor)
    : name_(std::move(name))
    , context_(context)
    , parentSpanId_(parentSpanId)
    , startTime_(startTime)
    , processor_(std::move(processor))
{
}

void Span::setAttribute(const QString& key, const QString& value)
{
    std::lock_guard lock(mutex_);
    if (!endTime_)
        attributes_.insert(key, value);
}

void Span::setAttributes(const SpanAttributes& attributes)
{
    std::lock_guard lock(mutex_);
    if (endTime_)
        return;
    // A key already present takes the new value. The lock covers the whole loop, so the snapshot
    // in end() holds all of the batch or none.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        attributes_.insert(it.key(), it.value());
}

void Span::end(std::optional<SpanTime> endTime)
{
    SpanData finished;
    {
        std::lock_guard lock(mutex_);
        // Check and set share one lock, so when two threads end the span together, just one
        // reaches the processor.
        if (endTime_)
            return;
        endTime_ = endTime.value_or(SpanClock::now());
        finished = SpanData{name_, context_, parentSpanId_, startTime_, *endTime_, attributes_};
    }
    // Outside the lock: the processor does its own locking and may take a while.
    if (processor_)
        processor_->onEnd(finished);
}

bool Span::hasEnded() const
{
    std::lock_guard lock(mutex_);
    return endTime_.has_value();
}

SpanData Span::data() const
{
    std::lock_guard lock(mutex_);
    // A span still open reports its start time as its end, giving a duration of zero.
    return SpanData{name_, context_, parentSpanId_, startTime_, endTime_.value_or(startTime_), attributes_};
}

} // namespace zenquil
