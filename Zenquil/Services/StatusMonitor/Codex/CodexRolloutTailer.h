#pragma once

#include "Models/StatusLineData.h"
#include "Platform/Process/FileSystemEventWatcher.h"
#include "Platform/Tracing/SpanAttributes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zenquil {

// Follows one Codex rollout file: on start (and whenever the file is replaced or appears) it
// catches up on the last lines, then parses each complete line appended after that. An
// unfinished last line waits until its newline arrives. GUI thread only.
class CodexRolloutTailer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCatchUpLineLimit = 200;
    static constexpr qsizetype kMaxLineBytes = 65536;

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
    quint64 offset() const { return offset_; }
    bool isWatching() const { return watcher_ != nullptr; }

private:
    void readNewLines(bool catchUp);
    // Catch-up without reading the whole file: backwards from the end until enough lines.
    void catchUpFromEnd();
    void process(const QByteArray& bytes, bool catchUp);
    void trace(const QString& name, const SpanAttributes& attributes) const;
    void handleEvent(FileSystemEventWatcher::Event event);
    void handleStateChange(FileSystemEventWatcher::StateChange change);

    QString rolloutPath_;
    QString expectedCWD_;
    std::unique_ptr<FileSystemEventWatcher> watcher_;
    quint64 offset_ = 0;
    QByteArray pendingLineBuffer_;
};

} // namespace zenquil
