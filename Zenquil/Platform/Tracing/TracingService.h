#pragma once

#include "Platform/Tracing/Span.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Platform/Tracing/SpanHandle.h"
#include "Platform/Tracing/Tracer.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace zenquil {

class AppSettings;

// The application's one event recorder. Every event becomes a line of AppLog; while Debug
// Mode is on it also becomes a span in the per-pane trace files. Every member but configure
// and withSpan may be called from any thread.
class TracingService final {
public:
    struct RecordedEvent {
        QString name;
        SpanAttributes attributes;
        bool operator==(const RecordedEvent&) const = default;
    };

    static constexpr qint64 kMaxBytesPerTraceFile = 10485760;

    static TracingService& shared();
    // Makes status-line layout migrations (on the value floor) record through shared().
    // main.cpp and the test mains call it once, before any layout is decoded.
    static void installStatusLineMigrationReporter();

    // The application uses shared(); a separate instance serves tests that need isolation.
    TracingService() = default;
    TracingService(const TracingService&) = delete;
    TracingService& operator=(const TracingService&) = delete;

    // Builds a fresh tracer and exporter writing under tracesDirectory when debugModeEnabled,
    // else drops the tracer. Call on the GUI thread.
    void configure(bool debugModeEnabled, const QString& tracesDirectory);
    // Reads Debug Mode and the folder from the settings; call again after every Debug Mode change.
    void configure(const AppSettings& settings);

    void record(const QString& name, const SpanAttributes& attributes = {});
    // Records each event it is given through this service (which must outlive it).
    std::function<void(const QString&, const SpanAttributes&)> eventRecorder();
    void record(const QString& name, const std::shared_ptr<SpanHandle>& parent, std::optional<SpanTime> startTime,
                std::optional<SpanTime> endTime, const SpanAttributes& attributes);

    // An open root span, or null while tracing is off.
    std::shared_ptr<SpanHandle> startSpan(const QString& name, const SpanAttributes& attributes = {});
    // Adds the attributes and ends the span now; a null handle does nothing at all.
    void end(const std::shared_ptr<SpanHandle>& handle, const SpanAttributes& attributes = {});

    // Runs body inside a span and returns its result or rethrows its exception, the span
    // ended either way. Call on the GUI thread; the body runs there.
    template <class T>
    QCoro::Task<T> withSpan(QString name, std::shared_ptr<SpanHandle> parent, SpanAttributes attributes,
                            std::function<QCoro::Task<T>()> body);

    bool isEnabled() const;
    std::shared_ptr<Tracer> tracer() const;

    bool testCaptureEnabled() const;
    void setTestCaptureEnabled(bool enabled);
    QList<RecordedEvent> recordedEventsForTesting() const;
    void setRecordedEventsForTesting(QList<RecordedEvent> events);

    // "service.name", "service.version" and the facts of our tracing layer.
    static SpanAttributes resourceAttributes();
    // The short version of this build, "unknown" when it has none.
    static QString appVersion();

private:
    // Logs the event and, with a tracer, starts a span for it.
    std::shared_ptr<Span> beginSpan(const QString& name, const SpanHandle* parent, std::optional<SpanTime> startTime,
                                    const SpanAttributes& attributes);

    mutable std::mutex mutex_;
    bool isEnabled_ = false;
    std::shared_ptr<Tracer> tracer_;
    bool testCaptureEnabled_ = false;
    QList<RecordedEvent> recordedEventsForTesting_;
};

template <class T>
QCoro::Task<T> TracingService::withSpan(QString name, std::shared_ptr<SpanHandle> parent, SpanAttributes attributes,
                                        std::function<QCoro::Task<T>()> body)
{
    const std::shared_ptr<Span> span = beginSpan(name, parent.get(), std::nullopt, attributes);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await body();
        } catch (...) {
            failure = std::current_exception();
        }
        if (span)
            span->end();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await body());
        } catch (...) {
            failure = std::current_exception();
        }
        if (span)
            span->end();
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

} // namespace zenquil
