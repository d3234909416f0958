#pragma once

#include "Models/PaneAttentionEvent.h"
#include "Platform/Terminal/TerminalEmulator.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Terminal/TerminalSliceBudget.h"
#include "Platform/Tracing/SpanAttributes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace zenquil {

class PtyProcess;

// One pane's terminal without any widget: the process on its pseudo-terminal, the screen
// state it draws into, and what the pane needs from it (attention from the bell and OSC 777,
// user input, selection reports, the names its events carry). A widget renders screen(),
// forwards keys, pastes and wheel steps, and reports resizes, key presses and selection
// changes. Lives on the GUI thread.
class TerminalSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kInitialRows = 24;
    static constexpr int kInitialColumns = 80;
    // xterm's bellSuppressTime: within this time after a bell that was signalled, further bells
    // signal nothing, so a flood of them costs what one does.
    static constexpr std::chrono::milliseconds kBellSuppressTime{200};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TerminalSession(QObject* parent = nullptr);
    ~TerminalSession() override;

    // What a renderer reads: cells, scrollback, cursor, properties, keyboard flags.
    const TerminalEmulator& screen() const { return emulator_; }
    int rows() const { return emulator_.rows(); }
    int columns() const { return emulator_.columns(); }
    unsigned keyboardFlags() const { return emulator_.keyboardFlags(); }
    bool isAltScreen() const { return emulator_.isAltScreen(); }
    TerminalEmulator::MouseMode mouseMode() const { return emulator_.mouseMode(); }
    const QString& title() const { return emulator_.title(); }
    // The colours the view draws with, so colour queries are answered with them.
    void setPalette(const TerminalPalette& palette) { emulator_.setPalette(palette); }
    // The screen rows the latest contentChanged() covers.
    const TerminalEmulator::Damage& damage() const { return damage_; }
    // Whether the latest contentChanged() brings the echo of the user's own key: a view draws
    // it at once rather than with its next frame.
    bool isEcho() const { return echo_; }
    // Where the output waits for its turn to be parsed (not owned); without one, the
    // session's own.
    void setOutputScheduler(TerminalOutputScheduler* scheduler);
    // Whether the echo of a key typed into another session is awaited: a view keeps its
    // frames until echoHoldEnded(), so that echo is drawn first.
    bool othersAwaitEcho() const;
    // The view that draws this session (not owned; null for none), and where it asks for its
    // frames: they take turns with every other pane's output and frames.
    void setView(TerminalOutputScheduler::View* view);
    // The view goes; a view that took its place stays.
    void dropView(TerminalOutputScheduler::View* view);
    TerminalOutputScheduler& outputScheduler() const;
    // Runs work on a later turn of the loop, once no echo is awaited: what a key sets off
    // beside its echo comes after the echo's drawing.
    void afterEcho(std::function<void()> work);

    // The size the view gives the terminal; sizes below 2 columns or 1 row are ignored
    // (false). Also sets the pty's window size.
    bool resize(int rows, int columns);
    // Whether a view has given a size yet.
    bool hasViewSize() const { return hasViewSize_; }
    void setScrollbackLines(qsizetype lines);
    // What the bell's folding reads the time from.
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Starts the program on a new pty of the current size. Returns its process id, or 0
    // when no child could be forked. Once per session.
    pid_t startProcess(const QString& executable, const QStringList& arguments, const QStringList& environment,
                       const std::optional<QString>& workingDirectory);
    // Like startProcess(), but the pty is opened and the program spawned off this thread,
    // with the environment buildEnvironment gives there. Input and sizes given meanwhile
    // reach it; processStarted() follows, with processId() set, or 0 when nothing started.
    void startProcessInBackground(const QString& executable, const QStringList& arguments,
                                  std::function<QStringList()> buildEnvironment,
                                  const std::optional<QString>& workingDirectory);
    bool isProcessStarting() const;
    pid_t processId() const;
    bool isProcessRunning() const;
    // The signal that ended the process, once it was reaped.
    std::optional<int> processExitSignal() const;
    // Closes the pty and sends SIGTERM, without waiting for the end.
    void terminate();
    // Called on a thread of its own with the exit code, when this session is destroyed
    // while its process still runs and that process is reaped afterwards.
    void setExitAfterDropHandler(std::function<void(std::optional<int>)> handler);

    // Program output, as a pty read delivers it.
    void feed(QByteArrayView output);

    // Input for the program.
    void sendKey(TerminalKey key, TerminalModifiers modifiers = {});
    void sendCharacter(char32_t character, TerminalModifiers modifiers = {});
    void sendInput(QByteArrayView bytes);
    void paste(QStringView text);
    // A wheel step at a screen cell as a mouse report; false (nothing sent) unless the
    // alternate screen shows and the program asked for mouse reports.
    bool sendWheel(int row, int column, bool up, TerminalModifiers modifiers = {});

    // Reports from the view: a key press while focused, or a paste; and selection changes
    // (from any thread; delivered on this object's thread).
    void reportUserInput();
    void reportSelectionChanged(bool hasSelection);

    std::function<void()> onUserInput;
    std::function<void(bool)> onSelectionChanged;
    // Sees every byte sent to the program, also while no process runs.
    std::function<void(QByteArrayView)> onProgramInput;

    const QString& telemetryTabName() const { return telemetryTabName_; }
    void setTelemetryTabName(const QString& name) { telemetryTabName_ = name; }
    const std::optional<QUuid>& telemetryTabUUID() const { return telemetryTabUUID_; }
    void setTelemetryTabUUID(const std::optional<QUuid>& id) { telemetryTabUUID_ = id; }
    const QString& telemetryPaneName() const { return telemetryPaneName_; }
    void setTelemetryPaneName(const QString& name) { telemetryPaneName_ = name; }
    const std::optional<QUuid>& telemetryPaneUUID() const { return telemetryPaneUUID_; }
    void setTelemetryPaneUUID(const std::optional<QUuid>& id) { telemetryPaneUUID_ = id; }
    // "pane.name", "tab.name", and "pane.id" / "tab.id" when set.
    SpanAttributes telemetryContext() const;

signals:
    // The bell (one per bell that is not folded into the one before, after the content it came
    // with) and OSC 777 (on a later turn, the latest of the notices that came meanwhile). A
    // receiver may delete the session.
    void attentionRaised(const PaneAttentionEvent& event);
    void contentChanged();
    void titleChanged();
    // A new size, or the first size a view gave.
    void resized(int rows, int columns);
    void outputEnded();
    // A background start has finished, successfully or not.
    void processStarted();
    // The process was reaped; everything it printed has been fed before.
    void processFinished(std::optional<int> exitCode);
    // No echo is awaited any more.
    void echoHoldEnded();

private:
    // Parses output until its work reaches workBudget (the most: all of it); the bytes read.
    qsizetype parse(QByteArrayView output, quint64 workBudget);
    void writeToProcess(QByteArrayView bytes);
    void deliverAttention(const PaneAttentionEvent& event);
    void afterInput();

    bool takeContentChange();

    TerminalEmulator emulator_;
    TerminalSliceBudget sliceBudget_{TerminalOutputScheduler::kSliceWork};
    TerminalEmulator::Damage damage_;
    PtyProcess* process_ = nullptr;
    bool hasViewSize_ = false;
    int pendingBells_ = 0;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> lastBell_; // the last one signalled
    bool bellInChunk_ = false; // a bell of the chunk being parsed was looked at
    std::optional<PaneAttentionEvent> pendingNotice_; // the OSC 777 its posted delivery hands over
    bool titlePending_ = false;
    bool sawOutput_ = false;
    bool echo_ = false;

    QString telemetryTabName_;
    std::optional<QUuid> telemetryTabUUID_;
    QString telemetryPaneName_;
    std::optional<QUuid> telemetryPaneUUID_;
};

} // namespace zenquil
