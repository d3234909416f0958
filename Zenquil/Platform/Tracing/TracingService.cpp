/*
 * Sends each recorded event to AppLog and, while a tracer is set, also turns it into a span.
 * configure swaps the tracer under mutex_; the recording methods copy the shared pointer under
 * that lock and then work without it, so a swap in the middle leaves that recording on the old
 * tracer. record opens and ends a span in one call, while startSpan hands out an open one that the
 * caller passes to end. Test capture is independent of tracing and keeps only the events given to
 * record.
 */
#include "Platform/Tracing/TracingService.h"

#include "Models/AppSettings.h"
#include "Models/StatusLineConfig.h"

#include "Platform/Build/BuildInfo.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/PerPaneSpanExporter.h"
#include "Platform/Tracing/SimpleSpanProcessor.h"
#include "Platform/Settings/PersistenceHelpers.h"

namespace zenquil {

void TracingService::installStatusLineMigrationReporter()
{
    // Layout migrations on the value floor report through the shared service, whenever they run.
    StatusLineConfig::setDefaultMigrationReporter(
        [](const QString& name, const SpanAttributes& attributes) { TracingService::shared().record(name, attributes); });
}

std::function<void(const QString&, const SpanAttributes&)> TracingService::eventRecorder()
{
    return [this](const QString& name, const SpanAttributes& attributes) { record(name, attributes); };
}

TracingService& TracingService::shared()
{
    // Never destroyed: any thread may still record while the process exits.
    static TracingService* instance = new TracingService();
    return *instance;
}

QString TracingService::appVersion()
{
    // Worked out on the first call and kept; the initialisation of a local static is thread-safe,
    // so concurrent first calls are fine.
    static const QString version = [] {
        const QString v = QString::fromUtf8(BuildInfo::kShortVersion);
        return v.isEmpty() ? QStringLiteral("unknown") : v;
    }();
    return version;
}

SpanAttributes TracingService::resourceAttributes()
{
    return {
        {QStringLiteral("service.name"), QStringLiteral("Zenquil")},
        {QStringLiteral("service.version"), appVersion()},
        {QStringLiteral("telemetry.sdk.language"), QStringLiteral("cpp")},
        {QStringLiteral("os.type"), QStringLiteral("linux")},
    };
}

void TracingService::configure(bool debugModeEnabled, const QString& tracesDirectory)
{
    if (!debugModeEnabled) {
        std::lock_guard lock(mutex_);
        isEnabled_ = false;
        // Releases only this service's share: a recording that has already copied the tracer still
        // finishes on it.
        tracer_.reset();
        return;
    }
    // A fresh exporter each time: it remembers nothing, so its first line in an existing file
    // is a new metadata line. Spans still open keep the previous exporter through their processor.
    auto exporter = std::make_shared<PerPaneSpanExporter>(tracesDirectory, kMaxBytesPerTraceFile, resourceAttributes());
    auto processor = std::make_shared<SimpleSpanProcessor>(std::move(exporter));
    auto tracer = std::make_shared<Tracer>(QStringLiteral("Zenquil"), QStringLiteral("1.0.0"), std::move(processor));
    // Locked only now, so that building the exporter chain holds up no recording thread. Flag and
    // tracer change under one lock, so readers never see the flag on without a tracer.
    std::lock_guard lock(mutex_);
    isEnabled_ = true;
    tracer_ = std::move(tracer);
}

void TracingService::record(const QString& name, const SpanAttributes& attributes)
{
    // No parent and no times: the span becomes the root of its own trace and starts at the current
    // time.
    record(name, nullptr, std::nullopt, std::nullopt, attributes);
}

void TracingService::record(const QString& name, const std::shared_ptr<SpanHandle>& parent,
                            std::optional<SpanTime> startTime, std::optional<SpanTime> endTime,
                            const SpanAttributes& attributes)
{
    AppLog::log(name, AppLog::Level::Debug, attributes);

    std::shared_ptr<Tracer> tracer;
    bool capture = false;
    {
        // Flag, tracer and capture setting are read together, and the lock is released before the
        // span work. The copied pointer keeps the tracer alive if configure replaces it meanwhile.
        std::lock_guard lock(mutex_);
        if (isEnabled_)
            tracer = tracer_;
        capture = testCaptureEnabled_;
    }
    // Comes before the tracer check, so events are captured with tracing off too. The setting was
    // read under the earlier lock: if capture is turned off in between, this one event is still
    // appended.
    if (capture) {
        std::lock_guard lock(mutex_);
        recordedEventsForTesting_.append(RecordedEvent{name, attributes});
    }
    if (!tracer)
        return;

    std::optional<SpanContext> parentContext;
    // A handle without a span counts as no parent. A parent opened before a configure call still
    // passes on its trace id, though the new span goes through the current tracer.
    if (parent && parent->span)
        parentContext = parent->span->context();
    const std::shared_ptr<Span> span = tracer->startSpan(name, parentContext, startTime);
    span->setAttributes(attributes);
    span->end(endTime);
}

std::shared_ptr<SpanHandle> TracingService::startSpan(const QString& name, const SpanAttributes& attributes)
{
    // Logs the event even when tracing is off; only the handle is then missing.
    const std::shared_ptr<Span> span = beginSpan(name, nullptr, std::nullopt, attributes);
    if (!span)
        return nullptr;
    return std::make_shared<SpanHandle>(span);
}

void TracingService::end(const std::shared_ptr<SpanHandle>& handle, const SpanAttributes& attributes)
{
    if (!handle || !handle->span)
        return;
    // Neither the lock nor isEnabled: a span opened in Debug Mode is written even after it ends.
    AppLog::log(handle->span->name(), AppLog::Level::Debug, attributes);
    handle->span->setAttributes(attributes);
    handle->span->end();
}

// Shared by startSpan and withSpan. It does not look at the capture setting, so spans begun here
// do not appear in recordedEventsForTesting.
std::shared_ptr<Span> TracingService::beginSpan(const QString& name, const SpanHandle* parent,
                                                std::optional<SpanTime> startTime, const SpanAttributes& attributes)
{
    AppLog::log(name, AppLog::Level::Debug, attributes);
    // tracer() takes mutex_ itself, and the mutex is not recursive, so this must not be called
    // with the lock held.
    const std::shared_ptr<Tracer> tracer = this->tracer();
    if (!tracer)
        return nullptr;
    std::optional<SpanContext> parentContext;
    if (parent && parent->span)
        parentContext = parent->span->context();
    std::shared_ptr<Span> span = tracer->startSpan(name, parentContext, startTime);
    span->setAttributes(attributes);
    return span;
}

bool TracingService::isEnabled() const
{
    std::lock_guard lock(mutex_);
    return isEnabled_;
}

std::shared_ptr<Tracer> TracingService::tracer() const
{
    std::lock_guard lock(mutex_);
    return isEnabled_ ? tracer_ : nullptr;
}

bool TracingService::testCaptureEnabled() const
{
    std::lock_guard lock(mutex_);
    return testCaptureEnabled_;
}

void TracingService::setTestCaptureEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    testCaptureEnabled_ = enabled;
}

QList<TracingService::RecordedEvent> TracingService::recordedEventsForTesting() const
{
    // The list is returned by value and copied under the lock, so later recordings do not alter
    // what the caller holds.
    std::lock_guard lock(mutex_);
    return recordedEventsForTesting_;
}

void TracingService::setRecordedEventsForTesting(QList<RecordedEvent> events)
{
    // Replaces the whole list, so passing an empty one clears the captured events; the capture
    // setting stays as it is.
    std::lock_guard lock(mutex_);
    recordedEventsForTesting_ = std::move(events);
}

void TracingService::configure(const AppSettings& settings)
{
    // The settings are read and the folder resolved before the other overload takes the lock. The
    // folder is resolved even when Debug Mode is off, where it goes unused.
    configure(settings.debugModeEnabled(), PersistenceHelpers::resolvedTracingDirectory());
}

} // namespace zenquil
