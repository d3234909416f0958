#include "Services/StatusMonitor/Codex/CodexRolloutTailer.h"

#include "Services/StatusMonitor/Codex/CodexRolloutParser.h"
#include "Support/BoolText.h"

#include <QFile>
#include <QList>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zenquil {

namespace {

constexpr qint64 kBackwardChunk = 64 * 1024;

// Reads exactly [offset, offset + length) or fails.
bool readAt(int fd, qint64 offset, qint64 length, QByteArray& into)
{
    into.resize(length);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, into.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    into.resize(done);
    return true;
}

// Non-empty lines that end with a newline and start after the first newline in the text.
int completeLinesAfterFirstNewline(const QByteArray& text)
{
    const qsizetype first = text.indexOf('\n');
    if (first < 0)
        return 0;
    int count = 0;
    qsizetype start = first + 1;
    while (true) {
        const qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            return count;
        if (end > start)
            ++count;
        start = end + 1;
    }
}

} // namespace

CodexRolloutTailer::CodexRolloutTailer(QString rolloutPath, QString expectedCWD, QObject* parent)
    : QObject(parent)
    , rolloutPath_(std::move(rolloutPath))
    , expectedCWD_(std::move(expectedCWD))
{
}

CodexRolloutTailer::~CodexRolloutTailer() = default;

void CodexRolloutTailer::start()
{
    if (watcher_)
        std::exchange(watcher_, nullptr)->cancel();
    offset_ = 0;
    pendingLineBuffer_.clear();
    catchUpFromEnd();

    const QPointer<CodexRolloutTailer> weak(this);
    watcher_ = std::make_unique<FileSystemEventWatcher>(
        rolloutPath_,
        FileSystemEventWatcher::ContentEvents(FileSystemEventWatcher::ContentEvent::Write)
            | FileSystemEventWatcher::ContentEvent::Extend,
        true, std::chrono::milliseconds(100),
        [weak](FileSystemEventWatcher::Event event) {
            if (weak)
                weak->handleEvent(event);
        },
        [weak](FileSystemEventWatcher::StateChange change) {
            if (weak)
                weak->handleStateChange(change);
        });
    watcher_->start();
}

void CodexRolloutTailer::stop()
{
    if (watcher_)
        std::exchange(watcher_, nullptr)->cancel();
}

void CodexRolloutTailer::handleEvent(FileSystemEventWatcher::Event event)
{
    if (event == FileSystemEventWatcher::Event::ContentChanged) {
        readNewLines(false);
        return;
    }
    offset_ = 0;
    pendingLineBuffer_.clear();
    catchUpFromEnd();
}

void CodexRolloutTailer::handleStateChange(FileSystemEventWatcher::StateChange change)
{
    using Kind = FileSystemEventWatcher::StateChange::Kind;
    switch (change.kind) {
    case Kind::Started:
        trace(QStringLiteral("statusline.codex.tailer_started"), {{QStringLiteral("result"), QStringLiteral("started")}});
        break;
    case Kind::WaitingForFile:
        trace(QStringLiteral("statusline.codex.tailer_attachment"),
              {{QStringLiteral("result"), QStringLiteral("waiting")},
               {QStringLiteral("errno"), QString::number(change.errorNumber)}});
        break;
    case Kind::Recovered:
        trace(QStringLiteral("statusline.codex.tailer_attachment"),
              {{QStringLiteral("result"), QStringLiteral("recovered")}});
        break;
    case Kind::Stopped:
        trace(QStringLiteral("statusline.codex.tailer_stopped"), {{QStringLiteral("result"), QStringLiteral("stopped")}});
        break;
    }
}

void CodexRolloutTailer::trace(const QString& name, const SpanAttributes& attributes) const
{
    if (onTrace)
        onTrace(name, attributes);
}

void CodexRolloutTailer::catchUpFromEnd()
{
    const int fd = ::open(QFile::encodeName(rolloutPath_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    const qint64 size = st.st_size;
    // What follows the last newline is the unfinished line; it waits in the buffer.
    QByteArray tail;
    qint64 start = size;
    bool failed = false;
    while (start > 0) {
        const qint64 from = std::max<qint64>(0, start - kBackwardChunk);
        QByteArray chunk;
        if (!readAt(fd, from, start - from, chunk) || chunk.size() != start - from) {
            failed = true;
            break;
        }
        tail.prepend(chunk);
        start = from;
        // One more line than kept, so the first one kept is known to be whole.
        if (completeLinesAfterFirstNewline(tail) > kCatchUpLineLimit)
            break;
    }
    ::close(fd);
    if (failed)
        return;
    if (start > 0)
        tail.remove(0, tail.indexOf('\n') + 1);
    offset_ = quint64(size);
    process(tail, true);
}

void CodexRolloutTailer::readNewLines(bool catchUp)
{
    const int fd = ::open(QFile::encodeName(rolloutPath_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    const quint64 size = quint64(st.st_size);
    if (size < offset_) {
        // Truncated or replaced under the same name: start over from its beginning.
        offset_ = 0;
        pendingLineBuffer_.clear();
    }
    QByteArray bytes;
    const bool read = readAt(fd, qint64(offset_), qint64(size - offset_), bytes);
    ::close(fd);
    if (!read)
        return;
    offset_ += quint64(bytes.size());
    process(bytes, catchUp);
}

void CodexRolloutTailer::process(const QByteArray& bytes, bool catchUp)
{
    const auto report = [&](qsizetype lines, int updates) {
        trace(QStringLiteral("statusline.codex.tailer_read"), {{QStringLiteral("line_count"), QString::number(lines)},
                                                               {QStringLiteral("update_count"), QString::number(updates)},
                                                               {QStringLiteral("catch_up"), BoolText::of(catchUp)}});
    };
    if (bytes.isEmpty() && pendingLineBuffer_.isEmpty()) {
        report(0, 0);
        return;
    }
    pendingLineBuffer_.append(bytes);
    const qsizetype lastNewline = pendingLineBuffer_.lastIndexOf('\n');
    if (lastNewline < 0)
        return;
    const QByteArray complete = pendingLineBuffer_.left(lastNewline);
    pendingLineBuffer_.remove(0, lastNewline + 1);

    QList<QByteArray> lines = complete.split('\n');
    lines.removeIf([](const QByteArray& line) { return line.isEmpty(); });
    if (catchUp && lines.size() > kCatchUpLineLimit)
        lines.remove(0, lines.size() - kCatchUpLineLimit);

    int updates = 0;
    const QPointer<CodexRolloutTailer> weak(this);
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.size() > kMaxLineBytes)
            continue;
        if (const std::optional<StatusLineData> snapshot = CodexRolloutParser::parseLine(line, expectedCWD_)) {
            if (onUpdate)
                onUpdate(*snapshot);
            ++updates;
            // The owner may have dropped us from inside its handler.
            if (!weak)
                return;
        }
    }
    report(lines.size(), updates);
}

} // namespace zenquil
