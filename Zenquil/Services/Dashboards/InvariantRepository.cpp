#include "Services/Dashboards/InvariantRepository.h"

#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Services/Dashboards/DashboardFileReader.h"
#include "Support/PrivateFile.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace zenquil {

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
    const auto read = DashboardFileReader::readNewestUtf8Text(fileURL_);
    if (!read)
        return;
    QList<InvariantViolation> violations = parse(read->text);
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
    const QString marker = QString::fromLatin1(kTruncationMarker);
    QList<InvariantViolation> violations;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(marker))
            continue;
        // The header line and a partly written last line do not decode, and are left out so.
        if (auto violation = InvariantViolation::fromJsonLine(line.toUtf8()))
            violations.append(std::move(*violation));
    }
    return violations;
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
