#pragma once

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>

class QTimer;

namespace zenquil {

// Parses the output waiting in every pane on the GUI thread within a budget per event-loop
// turn: the panes take turns round robin, one slice each, until the turn's time is spent,
// then the loop runs its other work (input, Agent Control, drawing) before the next turn.
// One flooding pane thus delays the others by at most a slice each, and no amount of output
// holds the loop. Output the user waits for (the echo of a key just typed) is parsed as soon
// as it arrives. Once stopped (quitting), nothing more is parsed. GUI thread only.
class TerminalOutputScheduler : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What has output waiting: a pane's pty.
    class Source {
    public:
        // Parses up to limit bytes of what waits; the number parsed. May delete the source.
        virtual qsizetype parseOutput(qsizetype limit) = 0;
        virtual bool hasWaitingOutput() const = 0;
        // Output right after the user's own key: parsed and drawn at once.
        virtual bool awaitsEcho() const { return false; }

    protected:
        ~Source() = default;
    };

    static constexpr std::chrono::microseconds kDefaultBudget{2000};
    static constexpr qsizetype kSliceBytes = 32 * 1024;

    explicit TerminalOutputScheduler(QObject* parent = nullptr);
    ~TerminalOutputScheduler() override;

    void setBudget(std::chrono::nanoseconds budget) { budget_ = budget; }
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The source has output waiting: it joins the round (once), or is parsed now when it
    // awaits an echo.
    void schedule(Source* source);
    // Before a source goes; also from inside its own parseOutput.
    void remove(Source* source);
    bool isQueued(const Source* source) const;

    // Quitting: nothing more is parsed, whatever waits.
    void stop();
    bool isStopped() const { return stopped_; }

    // One turn now, as the loop runs it.
    void runTurn();
    // The turns run so far.
    quint64 turnCount() const { return turns_; }

private:
    // Parses one slice of the source and puts it back at the end of the round while it has more.
    // False when the scheduler itself went with what the slice set off.
    bool parseSlice(Source* source);
    void requestTurn();

    std::deque<Source*> queue_;
    Source* current_ = nullptr; // parsing; null once removed meanwhile
    QTimer* turnTimer_ = nullptr;
    std::chrono::nanoseconds budget_ = kDefaultBudget;
    Clock clock_;
    quint64 turns_ = 0;
    bool stopped_ = false;
    bool inTurn_ = false;
};

} // namespace zenquil
