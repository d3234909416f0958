#pragma once

#include "Platform/Invariants/InvariantViolation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace zenquil {

class FileSystemEventWatcher;
class InvariantReporter;

// The read side of the invariant log: its violations newest first, kept current while the
// file changes, with the reporter's last write failure and the watcher's waiting text. It
// never creates, writes or trims the log, and reports no errors to its callers. GUI thread
// only; each signal is emitted only when its value really changed.
class InvariantRepository final : public QObject {
    Q_OBJECT
public:
    static constexpr char kLogFileName[] = "invariants.jsonl";
    static constexpr int kRetryDelayMs = 100;

    // Over the shared reporter. Touches no file.
    explicit InvariantRepository(const QString& directory, QObject* parent = nullptr);
    InvariantRepository(const QString& directory, InvariantReporter& reporter, QObject* parent = nullptr);
    ~InvariantRepository() override;

    const QList<InvariantViolation>& violations() const { return violations_; }
    const std::optional<QString>& writerError() const { return writerError_; }
    const std::optional<QString>& watcherError() const { return watcherError_; }
    const QString& fileURL() const { return fileURL_; }
    // The log is larger than TraceFileReader::kMaxReadBytes: the violations are those of
    // its newest part only.
    bool truncated() const { return truncated_; }

    // Reads the log and watches it, replacing the previous watcher.
    void start();
    // Copies the reporter's last write failure, then reads the log (its newest end when it is
    // too large); a log that cannot be read or is not UTF-8 leaves the list as it was.
    void refresh();

    // The violations of the log's text in line order; every line that does not decode as one
    // (blank, marker, header, malformed, partly written) is left out.
    static QList<InvariantViolation> parse(const QString& text);
    // What the dashboard says while the log cannot be watched: for a missing log, that no
    // violation was logged yet; else the reason in words.
    static QString waitingText(int errorNumber);

signals:
    void violationsChanged();
    void writerErrorChanged();
    void watcherErrorChanged();
    void truncatedChanged();

private:
    void setViolations(QList<InvariantViolation> violations);
    void setWriterError(std::optional<QString> error);
    void setWatcherError(std::optional<QString> error);
    void setTruncated(bool truncated);

    InvariantReporter& reporter_;
    const QString fileURL_;
    QList<InvariantViolation> violations_;
    std::optional<QString> writerError_;
    std::optional<QString> watcherError_;
    bool truncated_ = false;
    QPointer<FileSystemEventWatcher> watcher_;
};

} // namespace zenquil
