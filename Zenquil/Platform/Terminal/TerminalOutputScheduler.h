#pragma once

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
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
// (afterEcho) runs once it is drawn. Once stopped (quitting), nothing more is parsed.
//
// Drawing takes turns too. A view asks for a frame when its rows change and is drawn at the
// end of a turn, at most once per frame interval; what changes meanwhile folds into its next
// frame. What each view's rows cost is measured with the clock, and a turn draws views only
// while it stays within kDrawSlice of drawing and kFrameBudget in all, a costly view's rows
// over several turns; drawing takes at most kDrawShare of the loop, so costly frames come less
// often and parsing and input keep the rest. The view that shows an echo is drawn at once, then
// views that waited past kLongestFrameWait (but never twice in a row ahead of the focused one),
// then the focused one, then the longest waiting.
// GUI thread only.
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

    // What draws a pane's screen: its terminal view.
    class View {
    public:
        // The screen rows changed and not drawn yet.
        virtual int waitingRows() const = 0;
        // Draws at most `rows` of them (at least one) now, from where the last part ended, so
        // that every row is drawn however often rows change; for an echo the cursor's row
        // first. The number drawn.
        virtual int drawRows(int rows, bool echo) = 0;
        // Whether the user works in it: its frames go before other busy views'.
        virtual bool hasUserFocus() const { return false; }
        // The least time between two of its frames: the screen's refresh.
        virtual std::chrono::nanoseconds frameInterval() const { return kFrameInterval; }

    protected:
        ~View() = default;
    };

    // A key that arrives during a turn waits for its end, so turns and slices are short; a turn
    // costs the loop about 20 us, and a flood is parsed as fast as with longer ones.
    static constexpr std::chrono::microseconds kDefaultBudget{250};
    static constexpr qsizetype kSliceBytes = 16 * 1024;
    // A slice also ends, between two control functions, once the terminal's work for it
    // (TerminalEmulator::workDone()) reaches this: about what a slice of plain text costs, so
    // text goes by its bytes, and output that costs more per byte goes in smaller slices. A
    // pane's slices do less where its work takes longer than text's (TerminalSliceBudget).
    static constexpr quint64 kSliceWork = 4 * quint64(kSliceBytes);
    // The longest the round waits for a key's echo, by default: a program that echoes nothing
    // costs the other panes no more than a frame.
    static constexpr std::chrono::milliseconds kEchoHold{16};
    // A screen refresh at 60 Hz.
    static constexpr std::chrono::microseconds kFrameInterval{16667};
    // No turn, parsing and drawing together, runs longer than this (but for one row that alone
    // costs more).
    static constexpr std::chrono::milliseconds kFrameBudget{16};
    // The drawing of one turn: a key that comes meanwhile waits no longer than this.
    static constexpr std::chrono::microseconds kDrawSlice{1000};
    // The share of the loop's time drawing may take over a while.
    static constexpr double kDrawShare = 0.5;
    // A view that waited this long for its frame goes before the focused one.
    static constexpr std::chrono::milliseconds kLongestFrameWait{100};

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
    // Runs work on a later turn of the loop, once no echo is awaited and the frames the wait
    // kept back have been drawn.
    void afterEcho(std::function<void()> work);

    // The view draws the source's output (source may be null). Until removeView.
    void addView(View* view, const Source* source);
    void removeView(View* view);
    // The view's rows changed: drawn at once when they show the echo of a key, else at the end
    // of a turn once its frame is due.
    void requestFrame(View* view, bool echo = false);
    // Whether any view has rows waiting for its frame.
    bool hasWaitingFrames() const;
    // Whether the view drew less than its frame interval ago, or has rows waiting: a change
    // now waits for its next frame.
    bool isInFrameInterval(const View* view) const;
    // The longest turn so far, parsing and drawing, by the clock; and what drawing took in all.
    std::chrono::nanoseconds longestTurn() const { return longestTurn_; }
    std::chrono::nanoseconds drawingTime() const { return drawingTime_; }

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

    struct ViewState {
        View* view = nullptr;
        const Source* source = nullptr;
        bool waiting = false;
        bool echo = false; // what waits shows an echo
        bool midFrame = false; // part of a frame is drawn, the rest waits
        // Since when it waits for its next drawing: its first change, or its last part drawn.
        std::chrono::steady_clock::time_point waitingSince{};
        std::optional<std::chrono::steady_clock::time_point> lastFrame;
        double rowCost = 0; // ns, measured
        bool measured = false;
    };
    ViewState* stateOf(const View* view);
    const ViewState* stateOf(const View* view) const;
    bool isDue(const ViewState& state, std::chrono::steady_clock::time_point now) const;
    // Opens a turn unless one is open; true when this call opened it.
    bool openTurn();
    void closeTurn(bool opened);
    // Draws, within the turn's budget, what is due, first things first.
    void drawFrames();
    // Draws part of one view's rows within the allowance; false when the scheduler went.
    bool drawView(View* view, std::chrono::nanoseconds allowance);
    void refillCredit(std::chrono::steady_clock::time_point now);
    // A turn for frames that are due later, when no output turn comes first.
    void armFrameTimer();
    // The view kept back by an echo was drawn (null: all of them): once none is left, the
    // work after the echo runs.
    void releaseHeld(const View* view);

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

    std::vector<ViewState> views_;
    std::vector<const View*> heldViews_;
    std::vector<std::function<void()>> afterHeld_;
    QTimer* frameTimer_ = nullptr;
    // The turn being run: when it began, and what it drew.
    bool turnOpen_ = false;
    std::chrono::steady_clock::time_point turnStart_{};
    std::chrono::nanoseconds turnDrawn_{};
    bool drawing_ = false;
    bool focusPassed_ = false; // a waiting view went before the focused one last time
    // Drawing time the loop can still give (ns), as of creditAt_.
    double credit_ = 0;
    std::optional<std::chrono::steady_clock::time_point> creditAt_;
    std::chrono::nanoseconds longestTurn_{};
    std::chrono::nanoseconds drawingTime_{};
};

} // namespace zenquil
