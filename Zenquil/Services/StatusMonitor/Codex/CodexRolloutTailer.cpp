/*
 * Turns changes of a rollout file into onUpdate calls. The watcher's events lead either to
 * readNewLines, which continues from the reader's offset, or to catchUpFromEnd; both hand their
 * lines to process, which parses them in file order. The reader holds the position and the
 * unfinished line, while watcher_ doubles as the "is following" flag that a delayed read checks.
 * Handlers should be set before start(), since the first catch-up runs inside it.
 */
#include "Services/StatusMonitor/Codex/CodexRolloutTailer.h"

#include "Services/StatusMonitor/Codex/CodexRolloutParser.h"
#include "Support/BoolText.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace zenquil {

namespace {

AgentFileReader::Options readerOptions()
{
    AgentFileReader::Options options;
    options.sliceBytes = CodexRolloutTailer::kSliceBytes;
    options.maxLineBytes = CodexRolloutTailer::kMaxLineBytes;
    options.catchUpWindowBytes = CodexRolloutTailer::kCatchUpWindowBytes;
    return options;
}

} // namespace

CodexRolloutTailer::CodexRolloutTailer(QString rolloutPath, QString expectedCWD, QObject* parent)
    : QObject(parent)
    , rolloutPath_(std::move(rolloutPath))
    , expectedCWD_(std::move(expectedCWD))
    , reader_(rolloutPath_, readerOptions())
{
    // The rollout may name anything; what is not a regular file is noted once and left unread.
    reader_.onWarning = [this](const AgentFileReader::Warning& warning) {
        trace(QStringLiteral("statusline.codex.file_warning"),
              AgentFileReader::warningAttributes(QStringLiteral("rollout"), warning));
    };
}

CodexRolloutTailer::~CodexRolloutTailer() = default;

void CodexRolloutTailer::start()
{
    // watcher_ is emptied before cancel() runs, so code reached during the cancel already sees
    // isWatching() as false. The old watcher is destroyed at the end of the statement.
    if (watcher_)
        std::exchange(watcher_, nullptr)->cancel();
    catchUpFromEnd();

    // The callbacks hold a guarded pointer rather than this, so an event delivered after the
    // tailer is gone does nothing.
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
        // A read already due at the next turn takes this change along.
        if (!moreScheduled_)
            readNewLines();
        return;
    }
    // Every event other than a content change restarts from the end of the file, because the old
    // offset may not fit what is there now.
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
    const AgentFileReader::LineRead read = reader_.catchUp();
    if (read.ok())
        process(read, true);
}

void CodexRolloutTailer::readNewLines()
{
    const AgentFileReader::LineRead read = reader_.readLines();
    // A failed read is dropped without a report; the next event tries again.
    if (!read.ok())
        return;
    const QPointer<CodexRolloutTailer> weak(this);
    process(read, false);
    // process() runs the owner's handler, which may delete this tailer, so weak is tested before
    // any member is touched.
    if (weak && read.more)
        scheduleMore();
}

void CodexRolloutTailer::scheduleMore()
{
    // At most one delayed read is queued, however many changes arrive before it runs.
    if (moreScheduled_)
        return;
    moreScheduled_ = true;
    // Bound to this tailer: dropped with it, and after a stop it reads nothing.
    QTimer::singleShot(0, this, [this] {
        // Cleared before reading, since readNewLines() may need to schedule the following slice
        // and would be turned away by a flag still set.
        moreScheduled_ = false;
        if (watcher_)
            readNewLines();
    });
}

void CodexRolloutTailer::process(const AgentFileReader::LineRead& read, bool catchUp)
{
    const auto report = [&](qsizetype lines, int updates) {
        trace(QStringLiteral("statusline.codex.tailer_read"), {{QStringLiteral("line_count"), QString::number(lines)},
                                                               {QStringLiteral("update_count"), QString::number(updates)},
                                                               {QStringLiteral("catch_up"), BoolText::of(catchUp)}});
    };
    // Reports a read that found nothing at all: no new bytes, no unfinished line held back and no
    // overlong line being skipped.
    if (read.bytesRead == 0 && reader_.pendingLineBytes() == 0 && !reader_.isDroppingLine()) {
        report(0, 0);
        return;
    }
    // Only part of a line so far: nothing to report.
    if (!read.sawNewline)
        return;

    // A catch-up keeps just the newest lines: of 350 lines the first 150 are removed and 200 are
    // parsed. Lines read while following are not limited, as dropping one there would lose an
    // update.
    QList<QByteArray> lines = read.lines;
    if (catchUp && lines.size() > kCatchUpLineLimit)
        lines.remove(0, lines.size() - kCatchUpLineLimit);

    int updates = 0;
    const QPointer<CodexRolloutTailer> weak(this);
    for (const QByteArray& line : std::as_const(lines)) {
        if (const std::optional<StatusLineData> snapshot = CodexRolloutParser::parseLine(line, expectedCWD_)) {
            if (onUpdate)
                onUpdate(*snapshot);
            // Counts parsed snapshots, whether or not a handler is set.
            ++updates;
            // The owner may have dropped us from inside its handler.
            if (!weak)
                return;
        }
    }
    // Lines over the bound were dropped unparsed; they still count.
    report(lines.size() + read.droppedLines, updates);
}

} // namespace zenquil
