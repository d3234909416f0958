#pragma once

#include "Models/StatusLineData.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Support/AgentFileReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zenquil {

// Follows one Codex rollout file: on start (and whenever the file is replaced or appears) it
// catches up on the last lines, then parses each complete line appended after that. An
// unfinished last line waits until its newline arrives. Only a regular file is read; the
// catch-up reads one window from the end, and following reads one slice per event-loop turn,
// going on at the next turn while more is there. GUI thread only.
class CodexRolloutTailer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCatchUpLineLimit = 200;
    static constexpr qsizetype kMaxLineBytes = 65536;
    // What one catch-up reads from the end, and what one turn of following reads.
    static constexpr qint64 kCatchUpWindowBytes = 1024 * 1024;
    static constexpr qint64 kSliceBytes = 256 * 1024;

    CodexRolloutTailer(QString rolloutPath, QString expectedCWD, QObject* parent = nullptr);
    ~CodexRolloutTailer() override;

    std::function<void(const StatusLineData&)> onUpdate;
    std::function<void(const QString& name, const SpanAttributes& attributes)> onTrace;

    // (Re)starts from scratch: a catch-up read, then following the file.
    void start();
    // Cancels the watcher; offset and buffer stay.
    void stop();

    const QString& rolloutPath() const { return rolloutPath_; }
    const QString& expectedCWD() const { return expectedCWD_; }
    quint64 offset() const { return reader_.offset(); }
    bool isWatching() const { return watcher_ != nullptr; }
    const AgentFileReader& reader() const { return reader_; }

private:
    // One slice past the offset; the rest on the next turn.
    void readNewLines();
    void scheduleMore();
    // Catch-up without reading the whole file: one window from the end.
    void catchUpFromEnd();
    void process(const AgentFileReader::LineRead& read, bool catchUp);
    void trace(const QString& name, const SpanAttributes& attributes) const;
    void handleEvent(FileSystemEventWatcher::Event event);
    void handleStateChange(FileSystemEventWatcher::StateChange change);

    QString rolloutPath_;
    QString expectedCWD_;
    std::unique_ptr<FileSystemEventWatcher> watcher_;
    // Offset and the unfinished line (pendingLineBuffer) live in the reader.
    AgentFileReader reader_;
    bool moreScheduled_ = false;
};

} // namespace zenquil
