#pragma once

#include "Platform/Invariants/Invariant.h"
#include "Platform/Invariants/InvariantViolation.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace zenquil {

class AppSettings;

class InvariantLogWriter;
class TracingService;

// The one place where a breach of a design rule is reported, from any thread. Each report
// becomes a trace event, a line of the invariant log category and, while Debug Mode is on, a
// line of "invariants.jsonl"; listeners hear of it through AppEvents::invariantReporterDidChange.
class InvariantReporter {
public:
    static constexpr qint64 kMaxLogBytes = 10485760;
    static constexpr char kDefaultTraceEventName[] = "invariant.violated";
    static constexpr char kWriteFailedEventName[] = "invariant.log.write_failed";

    static InvariantReporter& shared();

    // The application uses shared(); tests may build one over their own tracing service.
    explicit InvariantReporter(TracingService& tracing);
    ~InvariantReporter();
    InvariantReporter(const InvariantReporter&) = delete;
    InvariantReporter& operator=(const InvariantReporter&) = delete;

    // With Debug Mode on, a fresh writer for invariantDirectory/"invariants.jsonl" replaces the
    // old one; with it off the log is no longer written. Clears the last write error either
    // way, then notifies. Call on the GUI thread.
    void configure(bool debugModeEnabled, const QString& invariantDirectory);
    // Reads Debug Mode and the folder from the settings; call again after every Debug Mode change.
    void configure(const AppSettings& settings);

    // Never fails and never throws. With Debug Mode on it returns once the log line has been
    // written (or has failed).
    void violated(const Invariant& invariant, const QMap<QString, QString>& context = {});

    // Why the last append failed; cleared by a successful append and by every configuration.
    std::optional<QString> latestWriterError() const;

    // Queues one invariantReporterDidChange on the GUI thread, never delivered synchronously.
    void notifyChange();

    // In-memory capture of reported violations, off by default.
    bool testCaptureEnabled() const;
    void setTestCaptureEnabled(bool enabled);
    QList<InvariantViolation> violationsForTesting() const;
    void clearViolationsForTesting();

private:
    TracingService& tracing_;
    // Guards the fields below; never held while calling out.
    mutable std::mutex mutex_;
    std::shared_ptr<InvariantLogWriter> writer_;
    std::optional<QString> latestWriterError_;
    bool testCaptureEnabled_ = false;
    QList<InvariantViolation> violationsForTesting_;
};

} // namespace zenquil
