#pragma once

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

class QTimer;

namespace zenquil {

// Parses the output waiting in every pane on the GUI thread within a budget per event-loop
// turn: the panes take turns round robin, one slice each, until the turn's time is spent,
// then the loop runs its other work (input, Agent Control, drawing) before the next turn.
// One flooding pane thus delays the others by at most a slice each, and no amount of output
// holds the loop. Output the user waits for (the echo of a key just typed) is parsed as soon
// as it arrives; until it has come (at most kEchoHold) the round waits, so the echo is neither
// queued behind a turn nor drawn behind the other panes' frames, and work that can wait
// (afterEcho) runs once it is drawn. Once stopped (quitting), nothing more is parsed. GUI
// thread only.
class TerminalOutputScheduler : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What has output waiting: a pane's pty.
    class Source {
    public:
        // Parses up to limit bytes of what waits, fewer once their work is spent; the number
        // parsed. May delete the source.
        virtual qsizetype parseOutput(qsizetype limit) = 0;
        virtual bool hasWaitingOutput() const = 0;
        // Output right after the user's own key: parsed and drawn at once.
        virtual bool awaitsEcho() const { return false; }

    protected:
        ~Source() = default;
    };

    // A key that arrives during a turn waits for its end, so turns and slices are short; a turn
    // costs the loop about 20 us, and a flood is parsed as fast as with longer ones.
    static constexpr std::chrono::microseconds kDefaultBudget{250};
    static constexpr qsizetype kSliceBytes = 16 * 1024;
    // A slice also ends, between two control functions, once the terminal's work for it
    // (TerminalEmulator::workDone()) reaches this: about what a slice of plain text costs, so
    // text goes by its bytes, and output that costs more per byte goes in smaller slices.
    static constexpr quint64 kSliceWork = 4 * quint64(kSliceBytes);
    // The longest the round waits for a key's echo, by default: a program that echoes nothing
    // costs the other panes no more than a frame.
    static constexpr std::chrono::milliseconds kEchoHold{16};

    explicit TerminalOutputScheduler(QObject* parent = nullptr);
    ~TerminalOutputScheduler() override;

    void setBudget(std::chrono::nanoseconds budget) { budget_ = budget; }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setEchoHold(std::chrono::milliseconds hold) { echoHold_ = hold; }

    // The source has output waiting: it joins the round (once), or is parsed now when it
    // awaits an echo.
    void schedule(Source* source);
    // Before a source goes; also from inside its own parseOutput.
    void remove(Source* source);
    bool isQueued(const Source* source) const;

    // The user typed into the source: the round waits for its echo (see the class comment).
    void holdForEcho(Source* source);
    // Whether the round waits for an echo, and whose.
    bool holdsForEcho() const { return holdSource_ != nullptr; }
    const Source* echoHoldSource() const { return holdSource_; }
    // Runs work on a later turn of the loop, once no echo is awaited.
    void afterEcho(std::function<void()> work);

    // Quitting: nothing more is parsed, whatever waits.
    void stop();
    bool isStopped() const { return stopped_; }

    // One turn now, as the loop runs it.
    void runTurn();
    // The turns run so far.
    quint64 turnCount() const { return turns_; }

signals:
    // The echo waited for has been drawn, or the wait is over: held frames may be drawn.
    void echoHoldEnded();

private:
    // Parses one slice of the source and puts it back at the end of the round while it has more.
    // False when the scheduler itself went with what the slice set off.
    bool parseSlice(Source* source);
    void requestTurn();
    void endHold();
    // Ends the hold once its time is up, else waits for the rest of it.
    void checkHold();

    std::deque<Source*> queue_;
    Source* current_ = nullptr; // parsing; null once removed meanwhile
    QTimer* turnTimer_ = nullptr;
    QTimer* holdTimer_ = nullptr;
    Source* holdSource_ = nullptr;
    std::chrono::steady_clock::time_point holdUntil_{};
    std::chrono::milliseconds echoHold_ = kEchoHold;
    std::vector<std::function<void()>> afterEcho_;
    std::chrono::nanoseconds budget_ = kDefaultBudget;
    Clock clock_;
    quint64 turns_ = 0;
    bool stopped_ = false;
    bool inTurn_ = false;
};

} // namespace zenquil
