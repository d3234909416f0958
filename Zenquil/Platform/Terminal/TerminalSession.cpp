/*
 * Ties a terminal emulator to a child process. Process output enters parse(), which runs the
 * emulator under a work budget; the emulator's callbacks only note bells and titles, and
 * afterInput() turns those notes into signals once the emulator has returned. OSC 777 notices wait
 * for a later turn of the event loop instead. Bytes for the process, whether produced by the
 * emulator or given to sendInput(), leave through writeToProcess(). A signal's receiver may delete
 * the session, so parse() and afterInput() check a QPointer before touching members again.
 */
#include "Platform/Terminal/TerminalSession.h"

#include "Models/ScrollbackLimit.h"
#include "Platform/Terminal/PtyProcess.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Tracing/StartupMarkers.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Uuid.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <limits>
#include <utility>

namespace zenquil {

TerminalSession::TerminalSession(QObject* parent)
    : QObject(parent)
    , emulator_(kInitialRows, kInitialColumns, ScrollbackLimit().effectiveLines())
    , process_(new PtyProcess(this))
    , clock_([] { return std::chrono::steady_clock::now(); })
{
    emulator_.onOutput = [this](QByteArrayView bytes) { writeToProcess(bytes); };
    emulator_.onBell = [this] {
        // The rest of a chunk's bells come within the same instant as its first: a flood reads
        // the clock once a chunk, not once a byte.
        if (std::exchange(bellInChunk_, true))
            return;
        const auto now = clock_();
        if (lastBell_ && now - *lastBell_ < kBellSuppressTime)
            return;
        // Moves only for a bell that is let through, so a steady stream is thinned and not
        // silenced. With a suppress time T and bells in separate chunks at 0, 0.6T and 1.2T, the
        // first and third pass.
        lastBell_ = now;
        ++pendingBells_;
    };
    emulator_.onOsc777 = [this](QByteArrayView payload) {
        std::optional<PaneAttentionEvent> event = PaneAttentionEvent::osc777Utf8(payload);
        if (!event)
            return;
        // Notices waiting for the same turn fold into the latest: the pane's entry and its
        // banner would show only that one, and a flood costs one delivery a turn.
        const bool posted = pendingNotice_.has_value();
        pendingNotice_ = std::move(event);
        if (posted)
            return;
        postTo(this, [this] {
            // Taking the notice out empties the slot, so the next one posts again. Three notices
            // arriving before this runs cost one post, and the third is delivered.
            if (std::optional<PaneAttentionEvent> notice = std::exchange(pendingNotice_, std::nullopt))
                deliverAttention(*notice);
        });
    };
    // A flag and not a count: several title changes in one chunk give one titleChanged.
    emulator_.onTitleChanged = [this] { titlePending_ = true; };

    // The count returned can be less than the chunk when the budget runs out first.
    process_->onOutput = [this](QByteArrayView bytes) { return parse(bytes, sliceBudget_.next()); };
    connect(process_, &PtyProcess::outputEnded, this, [this] {
        // Flushed before afterInput(), so whatever the flush changes is announced ahead of
        // outputEnded.
        emulator_.flushHeldInput();
        afterInput();
        emit outputEnded();
    });
    connect(process_, &PtyProcess::started, this, &TerminalSession::processStarted);
    connect(process_, &PtyProcess::echoHoldEnded, this, &TerminalSession::echoHoldEnded);
    connect(process_, &PtyProcess::finished, this, [this] { emit processFinished(process_->exitCode()); });
}

TerminalSession::~TerminalSession() = default;

bool TerminalSession::resize(int rows, int columns)
{
    if (columns < 2 || rows < 1)
        return false;
    // The first accepted size is announced even when it equals the initial one: a view of
    // kInitialRows by kInitialColumns changes nothing, yet resized goes out once. Rejected sizes
    // do not count as the first.
    const bool first = !hasViewSize_;
    hasViewSize_ = true;
    const bool changed = emulator_.resize(rows, columns);
    if (changed)
        process_->resize(rows, columns);
    if (changed || first)
        emit resized(rows, columns);
    // takeContentChange() uses up the emulator's change mark, so it is asked only after a real
    // resize.
    if (changed && takeContentChange())
        emit contentChanged();
    return changed;
}

void TerminalSession::setScrollbackLines(qsizetype lines)
{
    emulator_.setScrollbackCapacity(lines);
    if (takeContentChange())
        emit contentChanged();
}

namespace {

PtyProcess::Options processOptions(const QString& executable, const QStringList& arguments,
                                   const QStringList& environment, const std::optional<QString>& workingDirectory,
                                   const TerminalEmulator& emulator)
{
    PtyProcess::Options options;
    options.executable = executable;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = workingDirectory;
    // The size at the time of the call: before any view has reported one, the process starts with
    // the initial rows and columns, and a later resize() corrects it.
    options.rows = emulator.rows();
    options.columns = emulator.columns();
    return options;
}

} // namespace

pid_t TerminalSession::startProcess(const QString& executable, const QStringList& arguments,
                                    const QStringList& environment, const std::optional<QString>& workingDirectory)
{
    // A non-zero result from start() is a failure, reported to the caller as pid 0.
    if (process_->start(processOptions(executable, arguments, environment, workingDirectory, emulator_)) != 0)
        return 0;
    return process_->pid();
}

void TerminalSession::startProcessInBackground(const QString& executable, const QStringList& arguments,
                                               std::function<QStringList()> buildEnvironment,
                                               const std::optional<QString>& workingDirectory)
{
    // The environment goes in empty because buildEnvironment travels in the options to supply it.
    PtyProcess::Options options = processOptions(executable, arguments, {}, workingDirectory, emulator_);
    options.buildEnvironment = std::move(buildEnvironment);
    process_->startInBackground(options);
}

bool TerminalSession::isProcessStarting() const
{
    return process_->isStarting();
}

pid_t TerminalSession::processId() const
{
    return process_->pid();
}

bool TerminalSession::isProcessRunning() const
{
    return process_->isRunning();
}

std::optional<int> TerminalSession::processExitSignal() const
{
    return process_->terminatingSignal();
}

void TerminalSession::terminate()
{
    process_->terminate();
}

void TerminalSession::setExitAfterDropHandler(std::function<void(std::optional<int>)> handler)
{
    process_->onExitAfterDrop = std::move(handler);
}

void TerminalSession::setOutputScheduler(TerminalOutputScheduler* scheduler)
{
    process_->setOutputScheduler(scheduler);
}

void TerminalSession::setView(TerminalOutputScheduler::View* view)
{
    process_->setView(view);
}

void TerminalSession::dropView(TerminalOutputScheduler::View* view)
{
    // Only the view still attached is detached: if B has replaced A, a late dropView(A) leaves B
    // in place.
    if (process_->view() == view)
        process_->setView(nullptr);
}

TerminalOutputScheduler& TerminalSession::outputScheduler() const
{
    return *process_->outputScheduler();
}

bool TerminalSession::othersAwaitEcho() const
{
    return process_->othersAwaitEcho();
}

void TerminalSession::afterEcho(std::function<void()> work)
{
    process_->afterEcho(std::move(work));
}

// The largest budget stands for no limit, so the whole output is read in this call and the count
// can be ignored.
void TerminalSession::feed(QByteArrayView output)
{
    (void)parse(output, std::numeric_limits<quint64>::max());
}

qsizetype TerminalSession::parse(QByteArrayView output, quint64 workBudget)
{
    if (!sawOutput_ && !output.isEmpty()) {
        sawOutput_ = true;
        if (StartupMarkers::enabled())
            StartupMarkers::mark("first-output", QByteArray::number(process_->pid()));
    }
    const QPointer<TerminalSession> guard(this);
    bellInChunk_ = false;
    // Sampled before the chunk is read and kept through afterInput(), so receivers of its signals
    // still see it set.
    echo_ = process_->awaitsEcho();
    qsizetype read = output.size();
    if (workBudget == std::numeric_limits<quint64>::max()) {
        emulator_.write(output);
    } else {
        // workDone() is a running total, so the difference is this chunk's share: 1000 before and
        // 1600 after records 600. The time is taken before afterInput(), which keeps the
        // receivers' work out of the measure.
        const quint64 workBefore = emulator_.workDone();
        const auto started = clock_();
        read = emulator_.write(output, workBudget);
        sliceBudget_.record(emulator_.workDone() - workBefore, clock_() - started);
    }
    afterInput();
    if (guard)
        echo_ = false;
    return read;
}

void TerminalSession::afterInput()
{
    bellInChunk_ = false;
    // Signals and bells go out after the emulator has finished with the chunk, so a receiver
    // may do anything, even drop this session.
    const QPointer<TerminalSession> guard(this);
    if (takeContentChange()) {
        emit contentChanged();
        if (!guard)
            return;
    }
    // Cleared before the signal, so a receiver that feeds more output does not announce the same
    // title twice.
    if (std::exchange(titlePending_, false)) {
        emit titleChanged();
        if (!guard)
            return;
    }
    while (pendingBells_ > 0) {
        // Counted down before delivery for the same reason: a nested afterInput() may deliver the
        // remaining bells, and this loop then ends.
        --pendingBells_;
        deliverAttention(PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
        if (!guard)
            return;
    }
}

bool TerminalSession::takeContentChange()
{
    if (!emulator_.takeChanged())
        return false;
    // Replaced, not merged: damage_ describes the latest change taken, so a receiver of
    // contentChanged must use it before the next one.
    damage_ = emulator_.takeDamage();
    return true;
}

void TerminalSession::deliverAttention(const PaneAttentionEvent& event)
{
    const QPointer<TerminalSession> guard(this);
    emit attentionRaised(event);
    // Recorded after delivery, with the names as they are when the record runs.
    const SpanAttributes snapshot = guard ? telemetryContext() : SpanAttributes{};
    // Posted to the application and not to this session, so the record is still made after the
    // session is gone.
    postTo(QCoreApplication::instance(), [guard, snapshot, event] {
        SpanAttributes attributes = guard ? guard->telemetryContext() : snapshot;
        attributes.insert(QStringLiteral("source"), PaneAttentionEvent::rawValue(event.source()));
        attributes.insert(QStringLiteral("reason"), event.reason());
        TracingService::shared().record(QStringLiteral("terminal.attention.delivered"), attributes);
    });
}

void TerminalSession::writeToProcess(QByteArrayView bytes)
{
    // Called before the bytes are handed to the process, and for the emulator's own output as well
    // as for sendInput().
    if (onProgramInput)
        onProgramInput(bytes);
    process_->write(bytes);
}

void TerminalSession::sendKey(TerminalKey key, TerminalModifiers modifiers)
{
    // Set before the key reaches the emulator, so the expectation is in place when its bytes are
    // written.
    process_->expectEcho();
    emulator_.sendKey(key, modifiers);
}

void TerminalSession::sendCharacter(char32_t character, TerminalModifiers modifiers)
{
    process_->expectEcho();
    emulator_.sendCharacter(character, modifiers);
}

void TerminalSession::sendInput(QByteArrayView bytes)
{
    process_->expectEcho();
    writeToProcess(bytes);
}

void TerminalSession::paste(QStringView text)
{
    process_->expectEcho();
    emulator_.paste(text);
}

bool TerminalSession::sendWheel(int row, int column, bool up, TerminalModifiers modifiers)
{
    // Unlike keys and pastes, a wheel step does not announce an expected echo.
    return emulator_.sendWheel(row, column, up, modifiers);
}

void TerminalSession::reportUserInput()
{
    if (onUserInput)
        onUserInput();
}

void TerminalSession::reportSelectionChanged(bool hasSelection)
{
    // On the session's own thread the handler runs before this returns; from another thread the
    // call is posted, and the handler is looked up only when it runs.
    if (QThread::currentThread() == thread()) {
        if (onSelectionChanged)
            onSelectionChanged(hasSelection);
        return;
    }
    postTo(this, [this, hasSelection] {
        if (onSelectionChanged)
            onSelectionChanged(hasSelection);
    });
}

SpanAttributes TerminalSession::telemetryContext() const
{
    SpanAttributes context;
    context.insert(QStringLiteral("pane.name"), telemetryPaneName_);
    context.insert(QStringLiteral("tab.name"), telemetryTabName_);
    // Names are inserted even when empty, but an unset id leaves its key out.
    if (telemetryPaneUUID_)
        context.insert(QStringLiteral("pane.id"), Uuid::format(*telemetryPaneUUID_));
    if (telemetryTabUUID_)
        context.insert(QStringLiteral("tab.id"), Uuid::format(*telemetryTabUUID_));
    return context;
}

} // namespace zenquil
