/*
 * Turns each reported breach into one record and passes it on in a fixed order: tracing,
 * application log, optional test capture, log file, then a queued change notice. The writer, its
 * last error and the captured records are shared between threads under one mutex, which is
 * released before tracing, file work or notification begins. Until configure has been called with
 * debug mode on there is no writer, and reports skip the file step.
 */
#include "Platform/Invariants/InvariantReporter.h"

#include "Models/AppSettings.h"

#include "Platform/AppEvents.h"
#include "Platform/Invariants/InvariantLogWriter.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "Platform/Settings/PersistenceHelpers.h"

#include <QMetaObject>

namespace zenquil {

InvariantReporter& InvariantReporter::shared()
{
    // Never destroyed: other threads may still report while the process exits.
    static InvariantReporter* const instance = new InvariantReporter(TracingService::shared());
    return *instance;
}

InvariantReporter::InvariantReporter(TracingService& tracing)
    : tracing_(tracing)
{
}

InvariantReporter::~InvariantReporter() = default;

void InvariantReporter::configure(bool debugModeEnabled, const QString& invariantDirectory)
{
    // Build the new writer outside the lock: it starts a thread.
    std::shared_ptr<InvariantLogWriter> writer;
    // With debug mode off the pointer stays null, which is how violated knows to leave the file
    // alone.
    if (debugModeEnabled)
        writer = std::make_shared<InvariantLogWriter>(invariantDirectory, kMaxLogBytes);
    std::shared_ptr<InvariantLogWriter> old;
    {
        std::lock_guard lock(mutex_);
        // The old writer is only moved out here, so if this was its last reference, it is
        // destroyed after the lock has been released.
        old = std::exchange(writer_, std::move(writer));
        latestWriterError_.reset();
    }
    // An append still running on the old writer keeps it alive until its line is done.
    old.reset();
    notifyChange();
}

void InvariantReporter::violated(const Invariant& invariant, const QMap<QString, QString>& context)
{
    // Copies the rule's texts into the record, so a stored line can be read without the catalog.
    InvariantViolation violation;
    violation.id = Uuid::create();
    violation.invariantID = invariant.id;
    violation.integration = invariant.integration;
    violation.severity = invariant.severity;
    violation.description = invariant.description;
    violation.timestamp = Date::now();
    violation.context = context;

    // The reporter's keys win over context entries of the same name; the stored record keeps
    // the caller's context as given.
    SpanAttributes attributes = context;
    attributes.insert(QStringLiteral("invariant.id"), invariant.id);
    attributes.insert(QStringLiteral("invariant.integration"), invariant.integration);
    attributes.insert(QStringLiteral("invariant.severity"), Invariant::severityRawValue(invariant.severity));
    // The same id goes into the trace event and the stored line, so the two can be matched.
    attributes.insert(QStringLiteral("invariant.occurrence_id"), Uuid::format(violation.id));

    tracing_.record(invariant.traceEventName.value_or(QString::fromLatin1(kDefaultTraceEventName)), attributes);
    AppLog::invariant().write(invariant.severity == Invariant::Severity::Error ? AppLog::Level::Error
                                                                               : AppLog::Level::Default,
                              invariant.id + QLatin1Char(' ') + invariant.description,
                              AppLog::attributesText(attributes));

    // Copying the shared pointer lets the append run without the lock and keeps this writer alive
    // if configure replaces it meanwhile.
    std::shared_ptr<InvariantLogWriter> writer;
    {
        std::lock_guard lock(mutex_);
        writer = writer_;
        // Captured before the append, so the record is there even when the write fails or no
        // writer is set.
        if (testCaptureEnabled_)
            violationsForTesting_.append(violation);
    }
    if (!writer) {
        notifyChange();
        return;
    }

    QString error;
    // Waits for the writer's queue to finish the append and the trim. Holding the mutex here would
    // make other reporters and the getters wait for the disk as well.
    const bool ok = writer->append(violation, &error);
    {
        std::lock_guard lock(mutex_);
        if (ok)
            latestWriterError_.reset();
        else
            latestWriterError_ = error;
    }
    // Goes straight to tracing; reporting it through violated would append to the failing file
    // again and could repeat without end.
    if (!ok)
        tracing_.record(QString::fromLatin1(kWriteFailedEventName), {{QStringLiteral("error"), error}});
    notifyChange();
}

std::optional<QString> InvariantReporter::latestWriterError() const
{
    std::lock_guard lock(mutex_);
    return latestWriterError_;
}

void InvariantReporter::notifyChange()
{
    // Always queued, also on the GUI thread: a caller there hears of its own report only after
    // the call has returned.
    AppEvents& events = AppEvents::shared();
    QMetaObject::invokeMethod(
        &events, [&events] { emit events.invariantReporterDidChange(); }, Qt::QueuedConnection);
}

bool InvariantReporter::testCaptureEnabled() const
{
    std::lock_guard lock(mutex_);
    return testCaptureEnabled_;
}

void InvariantReporter::setTestCaptureEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    testCaptureEnabled_ = enabled;
}

QList<InvariantViolation> InvariantReporter::violationsForTesting() const
{
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so a caller can walk it while other threads keep reporting.
    return violationsForTesting_;
}

void InvariantReporter::clearViolationsForTesting()
{
    std::lock_guard lock(mutex_);
    violationsForTesting_.clear();
}

void InvariantReporter::configure(const AppSettings& settings)
{
    // Makes a new writer on each call with debug mode on, even when neither setting has changed.
    configure(settings.debugModeEnabled(), PersistenceHelpers::resolvedInvariantDirectory());
}

} // namespace zenquil
