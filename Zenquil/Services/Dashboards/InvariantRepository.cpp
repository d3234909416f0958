#include "Services/Dashboards/InvariantRepository.h"

#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Invariants/InvariantLogLine.h"
#include "Platform/Tracing/TraceFileReader.h"
#include "Support/PrivateFile.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace zenquil {

namespace {

QList<InvariantViolation> shownViolations(const QStringList& lines)
{
    // The header, the marker and a partly written last line are left out.
    QList<InvariantViolation> violations;
    for (const QString& line : lines) {
        InvariantLogLine decoded = InvariantLogLine::decode(line);
        if (decoded.violation)
            violations.append(std::move(*decoded.violation));
    }
    return violations;
}

} // namespace

InvariantRepository::InvariantRepository(const QString& directory, QObject* parent)
    : InvariantRepository(directory, InvariantReporter::shared(), parent)
{
}

InvariantRepository::InvariantRepository(const QString& directory, InvariantReporter& reporter, QObject* parent)
    : QObject(parent)
    , reporter_(reporter)
    , fileURL_(QDir(directory).filePath(QString::fromLatin1(kLogFileName)))
{
}

InvariantRepository::~InvariantRepository() = default;

QString InvariantRepository::waitingText(int errorNumber)
{
    // The reporter makes the log with its first violation: a missing log is the normal state.
    if (errorNumber == ENOENT)
        return QStringLiteral("No invariant violation has been logged yet.");
    return QStringLiteral("Waiting for the invariant log: ") + PrivateFile::errorText(errorNumber) + QLatin1Char('.');
}

void InvariantRepository::refresh()
{
    // First and always, even when the log cannot be read.
    setWriterError(reporter_.latestWriterError());
    const auto read = TraceFileReader::read(fileURL_);
    if (!read)
        return;
    TraceFileReader::Lines lines = TraceFileReader::lines(read->newest);
    // A line that is not UTF-8 is most likely still being written: keep what was shown.
    if (lines.damaged > 0)
        return;
    QList<InvariantViolation> violations = shownViolations(std::move(lines.lines));
    // Timestamps have whole seconds: violations of one second keep the order of their lines.
    std::stable_sort(violations.begin(), violations.end(),
                     [](const InvariantViolation& a, const InvariantViolation& b) { return a.timestamp > b.timestamp; });
    setViolations(std::move(violations));
    setTruncated(read->truncated);
}

void InvariantRepository::setTruncated(bool truncated)
{
    if (truncated == truncated_)
        return;
    truncated_ = truncated;
    emit truncatedChanged();
}

void InvariantRepository::start()
{
    refresh();
    if (watcher_) {
        // Cancelled first, so nothing of the old watch arrives after this; deleted later in
        // case this runs from one of its own reports.
        watcher_->cancel();
        watcher_->deleteLater();
        watcher_ = nullptr;
    }

    const QPointer<InvariantRepository> self(this);
    auto* watcher = new FileSystemEventWatcher(
        fileURL_, FileSystemEventWatcher::ContentEvent::Write | FileSystemEventWatcher::ContentEvent::Extend,
        /*followsReplacement=*/true, std::chrono::milliseconds(kRetryDelayMs),
        [self](FileSystemEventWatcher::Event) {
            if (self)
                self->refresh();
        },
        [self](FileSystemEventWatcher::StateChange change) {
            if (!self)
                return;
            using Kind = FileSystemEventWatcher::StateChange::Kind;
            switch (change.kind) {
            case Kind::WaitingForFile:
                self->setViolations({});
                self->setTruncated(false);
                self->setWatcherError(waitingText(change.errorNumber));
                break;
            case Kind::Started:
            case Kind::Recovered:
                self->setWatcherError(std::nullopt);
                self->refresh();
                break;
            case Kind::Stopped:
                break;
            }
        },
        this);
    watcher_ = watcher;
    watcher->start();
}

QList<InvariantViolation> InvariantRepository::parse(const QString& text)
{
    return shownViolations(TraceFileReader::lines(text.toUtf8()).lines);
}

void InvariantRepository::setViolations(QList<InvariantViolation> violations)
{
    if (violations == violations_)
        return;
    violations_ = std::move(violations);
    emit violationsChanged();
}

void InvariantRepository::setWriterError(std::optional<QString> error)
{
    if (error == writerError_)
        return;
    writerError_ = std::move(error);
    emit writerErrorChanged();
}

void InvariantRepository::setWatcherError(std::optional<QString> error)
{
    if (error == watcherError_)
        return;
    watcherError_ = std::move(error);
    emit watcherErrorChanged();
}

} // namespace zenquil
