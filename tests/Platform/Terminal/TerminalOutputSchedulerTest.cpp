/*
 * Drives TerminalOutputScheduler with fake panes on a fake clock, so turn lengths, waits and
 * drawing shares can be checked without measuring real time. The first group uses FakeSource,
 * which only parses, to check the order of slices, the echo hold, stopping and removal. The second
 * uses FakePane, which also draws: a parsed slice changes rows and requests a frame, and the
 * scheduler later calls back to draw some of those rows. Parsing and drawing both advance the
 * shared clock. Some tests call runTurn themselves, others let the Qt event loop do it.
 */
#include "Platform/Terminal/TerminalOutputScheduler.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "support/TestSeed.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <memory>
#include <vector>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::waitUntil;

namespace {

// A clock that moves only as the sources parse: each parsed slice costs its time.
struct FakeClock {
    // Time starts at the clock's epoch and moves only when a fake or a test adds to it.
    std::chrono::steady_clock::time_point now{};
    TerminalOutputScheduler::Clock clock()
    {
        // The function keeps a pointer to this object, so the clock must outlive the scheduler and
        // stay where it is. The tests declare it first, which makes it the last to be destroyed.
        return [this] { return now; };
    }
};

// Output waiting in a pane; a flood never runs out.
class FakeSource final : public TerminalOutputScheduler::Source {
public:
    // The cost is charged for each slice however many bytes it takes. At the default of 1 ms, a
    // budget of 3000us is three slices.
    FakeSource(FakeClock& clock, qsizetype waiting, std::chrono::microseconds costPerSlice = 1000us)
        : clock_(clock)
        , waiting_(waiting)
        , cost_(costPerSlice)
    {
    }

    // The counters and the clock are brought up to date before onParse runs, so a callback sees
    // the slice as done. It may remove this source from the scheduler but must not delete it, as
    // the function still has to return.
    qsizetype parseOutput(qsizetype limit) override
    {
        const qsizetype n = std::min(limit, waiting_);
        waiting_ -= n;
        parsed += n;
        ++slices;
        clock_.now += cost_;
        if (onParse)
            onParse();
        return n;
    }
    bool hasWaitingOutput() const override { return waiting_ > 0; }
    bool awaitsEcho() const override { return echo; }
    // Only adds the bytes. The scheduler does not learn of them until the test calls schedule().
    void addOutput(qsizetype bytes) { waiting_ += bytes; }

    qsizetype parsed = 0;
    int slices = 0;
    // Parsing does not clear this flag. A test that wants an echo to end the wait has to clear it
    // in onParse.
    bool echo = false;
    std::function<void()> onParse;

private:
    FakeClock& clock_;
    qsizetype waiting_;
    std::chrono::microseconds cost_;
};

// Far more than a test can parse, and only half the maximum, so that adding output to it does not
// overflow.
constexpr qsizetype kFlood = std::numeric_limits<qsizetype>::max() / 2;

} // namespace

TEST(TerminalOutputScheduler, AOneLinePaneIsParsedWithinAFewTurnsBesideFloodingPanes)
{
    struct Case {
        int flooders;
        std::chrono::microseconds budget;
        quint64 turnsAtMost; // the flooders ahead of it, one slice each, at budget / slice cost per turn
    };
    // The line comes after one slice from each flooder, so with 20 flooders it is the 21st slice.
    // At three slices a turn that falls in turn 7, and at one slice a turn in turn 21. With 5
    // flooders it is the sixth slice, the last of turn 2.
    const std::vector<Case> cases{{1, 3000us, 1}, {5, 3000us, 2}, {20, 3000us, 7}, {20, 1000us, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flooders << " flooders, budget " << c.budget.count() << " us");
        FakeClock clock;
        TerminalOutputScheduler scheduler;
        scheduler.setClock(clock.clock());
        scheduler.setBudget(c.budget);
        std::vector<std::unique_ptr<FakeSource>> flooders;
        for (int i = 0; i < c.flooders; ++i) {
            flooders.push_back(std::make_unique<FakeSource>(clock, kFlood));
            scheduler.schedule(flooders.back().get());
        }
        // The floods have been going for a while when the line arrives.
        for (int i = 0; i < 3; ++i)
            scheduler.runTurn();
        FakeSource line(clock, 12);
        scheduler.schedule(&line);
        // Turns are counted from here because the warm-up has already used some.
        const quint64 arrived = scheduler.turnCount();
        // The limit of 100 turns makes a starved line fail the checks below instead of looping
        // forever.
        while (line.parsed < 12 && scheduler.turnCount() < arrived + 100)
            scheduler.runTurn();
        EXPECT_EQ(line.parsed, 12);
        EXPECT_LE(scheduler.turnCount() - arrived, c.turnsAtMost);
        EXPECT_FALSE(scheduler.isQueued(&line)) << "a source with nothing left leaves the round";
        for (const auto& flooder : flooders)
            EXPECT_TRUE(scheduler.isQueued(flooder.get()));
        // The flooders were declared after the scheduler and are destroyed before it, so they are
        // taken off its round while they still exist.
        for (auto& flooder : flooders)
            scheduler.remove(flooder.get());
    }
}

TEST(TerminalOutputScheduler, ATurnEndsOnceItsBudgetIsSpentAndTheRoundGoesOn)
{
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    scheduler.setBudget(3000us);
    FakeSource a(clock, kFlood);
    FakeSource b(clock, kFlood);
    scheduler.schedule(&a);
    scheduler.schedule(&b);
    scheduler.runTurn();
    // The order is a, b, a. After the third slice the clock stands 3 ms past the start and the
    // turn ends, with two slices parsed for a and one for b.
    EXPECT_EQ(a.slices + b.slices, 3) << "three slices of 1 ms each fill a 3 ms turn";
    EXPECT_EQ(a.parsed, 2 * TerminalOutputScheduler::kSliceBytes);
    scheduler.runTurn();
    // The second turn runs b, a, b. Had it begun again with a, the totals would be 4 and 2.
    EXPECT_EQ(a.slices, 3);
    EXPECT_EQ(b.slices, 3) << "the next turn starts where the last one stopped";
    scheduler.remove(&a);
    scheduler.remove(&b);
}

TEST(TerminalOutputScheduler, TheEventLoopRunsItsQueuedWorkBetweenTurns)
{
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    FakeSource flood(clock, kFlood);
    quint64 postedInTurn = 0;
    std::optional<quint64> ranInTurn;
    // Waits until the turns are under way and then posts one piece of work from inside a slice. A
    // nonzero postedInTurn keeps later slices from posting again.
    flood.onParse = [&] {
        if (postedInTurn != 0 || scheduler.turnCount() < 3)
            return;
        postedInTurn = scheduler.turnCount();
        // A queued call runs only once control is back in the event loop. A scheduler that looped
        // over its turns without returning would hold it up.
        QMetaObject::invokeMethod(
            &scheduler, [&] { ranInTurn = scheduler.turnCount(); }, Qt::QueuedConnection);
    };
    scheduler.schedule(&flood);
    ASSERT_TRUE(waitUntil([&] { return ranInTurn.has_value(); }));
    // One further turn is allowed, since it may already be ahead of the posted work in the event
    // queue.
    EXPECT_LE(*ranInTurn, postedInTurn + 1) << "queued work waited behind further turns";
    scheduler.remove(&flood);
}

TEST(TerminalOutputScheduler, TheEchoOfAKeyIsParsedAtOnceAheadOfTheRound)
{
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    FakeSource flood(clock, kFlood);
    FakeSource echo(clock, 1);
    echo.echo = true;
    scheduler.schedule(&flood);
    const quint64 turns = scheduler.turnCount();
    // The source already awaits its echo, so schedule() parses it before returning. No turn is
    // counted for this, and the flood queued earlier has not had its first slice.
    scheduler.schedule(&echo);
    EXPECT_EQ(echo.parsed, 1) << "parsed in the call, before any turn";
    EXPECT_EQ(scheduler.turnCount(), turns);
    EXPECT_EQ(flood.slices, 0);
    scheduler.remove(&flood);
}

TEST(TerminalOutputScheduler, AfterStopNothingMoreIsParsed)
{
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    FakeSource flood(clock, kFlood);
    FakeSource echo(clock, 10);
    echo.echo = true;
    scheduler.schedule(&flood);
    // Waiting for five slices shows that the event loop really is running turns, so the silence
    // after stop() means something.
    ASSERT_TRUE(waitUntil([&] { return flood.slices >= 5; }));
    scheduler.stop();
    const int slices = flood.slices;
    const quint64 turns = scheduler.turnCount();
    // After stop() each way in is tried: queueing a source, the direct path for an echo, a turn
    // called by hand and whatever the event loop still holds.
    scheduler.schedule(&flood);
    scheduler.schedule(&echo);
    scheduler.runTurn();
    QCoreApplication::processEvents();
    EXPECT_EQ(flood.slices, slices);
    EXPECT_EQ(echo.parsed, 0);
    EXPECT_EQ(scheduler.turnCount(), turns);
    EXPECT_FALSE(scheduler.isQueued(&flood));
}

TEST(TerminalOutputScheduler, ASourceThatGoesDuringItsSliceIsNotPutBack)
{
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    auto doomed = std::make_unique<FakeSource>(clock, kFlood);
    FakeSource other(clock, kFlood);
    // Kept apart from the owning pointer because isQueued() is asked about this address later. It
    // is only compared then and not followed.
    FakeSource* doomedPointer = doomed.get();
    // The source still has output when it removes itself, so the scheduler cannot put it back
    // merely because output is waiting. It has to notice the removal that happened during the
    // slice.
    doomed->onParse = [&] {
        scheduler.remove(doomedPointer);
        // Freed right after its own parse returns; the scheduler must not touch it again.
        QMetaObject::invokeMethod(&scheduler, [&] { doomed.reset(); }, Qt::QueuedConnection);
    };
    scheduler.schedule(doomed.get());
    scheduler.schedule(&other);
    scheduler.runTurn();
    EXPECT_FALSE(scheduler.isQueued(doomedPointer));
    EXPECT_TRUE(scheduler.isQueued(&other));
    // Waits for further slices of the other source as well, so that turns run after the first one
    // has been freed.
    ASSERT_TRUE(waitUntil([&] { return !doomed && other.slices > 3; }));
    scheduler.remove(&other);
}

TEST(TerminalOutputScheduler, WhileAKeysEchoIsAwaitedOnlyItsPaneIsParsedAndTheWaitEndsOnce)
{
    enum class End { EchoComes, TimeRunsOut, PaneGoes, Stopped };
    struct Case {
        const char* name;
        End end;
        bool typedPaneHadOutput; // output waiting in the typed pane before its key
    };
    // There are four ways for the hold to end: the awaited output is parsed, the time runs out,
    // the pane is removed or the scheduler stops. In the second row, output that was waiting
    // before the key is what ends it.
    const std::vector<Case> cases{
        {"the echo comes", End::EchoComes, false},
        {"output before the key comes first", End::EchoComes, true},
        {"no echo within the hold", End::TimeRunsOut, false},
        {"the typed pane goes", End::PaneGoes, false},
        {"quitting", End::Stopped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        TerminalOutputScheduler scheduler;
        scheduler.setClock(clock.clock());
        FakeSource flood(clock, kFlood);
        FakeSource typed(clock, c.typedPaneHadOutput ? 5 : 0);
        int ended = 0;
        // Counts the signal, because a hold has to be reported as ended once whichever way it
        // ends.
        QObject::connect(&scheduler, &TerminalOutputScheduler::echoHoldEnded, [&] { ++ended; });
        scheduler.schedule(&flood);
        if (c.typedPaneHadOutput)
            scheduler.schedule(&typed);
        scheduler.runTurn();
        const int floodSlices = flood.slices;

        // The flag is set before the hold begins, so that the pane already says it awaits an echo
        // when the scheduler looks.
        typed.echo = true;
        scheduler.holdForEcho(&typed);
        EXPECT_TRUE(scheduler.holdsForEcho());
        EXPECT_EQ(scheduler.echoHoldSource(), &typed);
        if (c.typedPaneHadOutput) {
            // Its turn parses only the typed pane; that output ends the wait as an echo would.
            typed.onParse = [&] { typed.echo = false; };
            scheduler.runTurn();
            EXPECT_EQ(typed.parsed, 5);
            EXPECT_EQ(flood.slices, floodSlices);
        } else {
            // The typed pane has nothing to parse and the flood is held back, so the clock stands
            // still and these turns cannot use up the hold.
            for (int i = 0; i < 3; ++i)
                scheduler.runTurn();
            EXPECT_EQ(flood.slices, floodSlices) << "the round waits for the echo";
            EXPECT_EQ(ended, 0);
            switch (c.end) {
            case End::EchoComes:
                typed.addOutput(1);
                typed.onParse = [&] { typed.echo = false; };
                scheduler.schedule(&typed);
                EXPECT_EQ(typed.parsed, 1) << "the echo is parsed in the call";
                break;
            case End::TimeRunsOut:
                // Moves the clock by the whole hold. The turn that follows is the one that notices
                // the time is up.
                clock.now += TerminalOutputScheduler::kEchoHold;
                scheduler.runTurn();
                break;
            case End::PaneGoes:
                scheduler.remove(&typed);
                break;
            case End::Stopped:
                scheduler.stop();
                break;
            }
        }
        EXPECT_FALSE(scheduler.holdsForEcho());
        EXPECT_EQ(ended, 1);
        // After a stop nothing is parsed again, so waiting for the flood to go on would only time
        // out.
        if (c.end != End::Stopped) {
            const int before = flood.slices;
            ASSERT_TRUE(waitUntil([&] { return flood.slices > before; })) << "the round goes on";
        }
        // Both panes go after the hold is over, and in one case the typed pane is removed a second
        // time. Neither removal may send the signal again.
        scheduler.remove(&flood);
        scheduler.remove(&typed);
        EXPECT_EQ(ended, 1);
    }
}

TEST(TerminalOutputScheduler, WorkAfterTheEchoRunsOnALaterTurnOnceTheEchoIsParsed)
{
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    QStringList order;
    FakeSource typed(clock, 0);

    // Without a hold: not in the call, on a later turn of the loop.
    scheduler.afterEcho([&] { order << "work without a hold"; });
    EXPECT_TRUE(order.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return order.size() == 1; }));

    typed.echo = true;
    scheduler.holdForEcho(&typed);
    scheduler.afterEcho([&] { order << "first"; });
    scheduler.afterEcho([&] { order << "second"; });
    // Gives the event loop several chances to run the work too early. Nothing is parsed meanwhile,
    // so the fake clock does not bring the hold to its end.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 1) << "nothing runs while the echo is awaited";

    typed.addOutput(1);
    typed.onParse = [&] {
        typed.echo = false;
        order << "echo";
    };
    scheduler.schedule(&typed);
    // The two entries are the work done without a hold and the echo itself. "first" and "second"
    // are still waiting, although the echo was parsed inside schedule().
    EXPECT_EQ(order.size(), 2) << "the work waits for a later turn, after the echo's drawing";
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order.join(", ").toStdString(), "work without a hold, echo, first, second");
    scheduler.remove(&typed);
}

namespace {

// A pane: output that changes rows of its screen as it is parsed (a flood never runs out),
// and the view that draws them, each drawn row costing its time on the clock.
class FakePane final : public TerminalOutputScheduler::Source, public TerminalOutputScheduler::View {
public:
    // Both row lists start at zero, so a new pane has nothing to draw. At least one row is needed,
    // since the cursor wraps by the number of rows.
    FakePane(FakeClock& clock, TerminalOutputScheduler& scheduler, int rows, std::chrono::microseconds rowCost)
        : clock_(clock)
        , scheduler_(scheduler)
        , screen_(size_t(rows), 0)
        , drawn_(size_t(rows), 0)
        , undrawnSince_(size_t(rows))
        , rowCost(rowCost)
    {
        // The pane is both the source and the view that draws it. The destructor undoes both
        // roles, so a pane must be destroyed before its scheduler.
        scheduler_.addView(this, this);
    }
    ~FakePane()
    {
        scheduler_.remove(this);
        scheduler_.removeView(this);
    }

    qsizetype parseOutput(qsizetype limit) override
    {
        const qsizetype n = std::min(limit, waiting_);
        waiting_ -= n;
        clock_.now += sliceCost;
        // One slice answers one key. The flag is copied and cleared first, so the frame request
        // can still say that this slice was the echo while awaitsEcho() already answers no.
        const bool echoed = echo;
        echo = false;
        // A slice moves the cursor down a row and writes there.
        cursor_ = (cursor_ + 1) % int(screen_.size());
        for (size_t r = 0; r < screen_.size(); ++r) {
            // A scrolling pane changes every row.
            if (!scrolls && r != size_t(cursor_))
                continue;
            // Each write takes a new number, so a row differs from its drawn copy after any write,
            // even if it was drawn just before.
            screen_[r] = ++version_;
            // The first change since the last drawing sets the time and later ones leave it alone.
            // A row rewritten at 2 ms and 5 ms and drawn at 9 ms has waited 7 ms, not 4.
            if (!undrawnSince_[r])
                undrawnSince_[r] = clock_.now;
        }
        // Comes after the rows have changed, so waitingRows() is already right if the scheduler
        // asks at once.
        scheduler_.requestFrame(this, echoed);
        return n;
    }
    bool hasWaitingOutput() const override { return waiting_ > 0; }
    bool awaitsEcho() const override { return echo; }

    int waitingRows() const override
    {
        int n = 0;
        for (size_t r = 0; r < screen_.size(); ++r)
            n += screen_[r] != drawn_[r] ? 1 : 0;
        return n;
    }
    // Draws at most the given number of rows and returns how many it drew. With four changed rows,
    // next_ at 2 and the cursor on row 1, an echo gives the order 1, 2, 3, 0. A limit of two then
    // draws rows 1 and 2, and the next part begins at row 3.
    int drawRows(int rows, bool echo) override
    {
        // For an echo the cursor's row first; on from where the last part ended.
        std::vector<size_t> order;
        const size_t count = screen_.size();
        if (echo && screen_[size_t(cursor_)] != drawn_[size_t(cursor_)])
            order.push_back(size_t(cursor_));
        // Going round from next_ lets a frame drawn in parts reach every row. Starting at row 0
        // each time would keep the lower rows waiting while the upper ones change again.
        for (size_t i = 0; i < count; ++i) {
            const size_t r = (next_ + i) % count;
            if (screen_[r] != drawn_[r] && (!echo || r != size_t(cursor_)))
                order.push_back(r);
        }
        const int n = std::min<int>(rows, int(order.size()));
        // The whole part is charged before the waits are measured, so each of its rows counts as
        // shown only when the part is finished.
        clock_.now += rowCost * n;
        for (int i = 0; i < n; ++i) {
            const size_t r = order[size_t(i)];
            drawn_[r] = screen_[r];
            if (undrawnSince_[r])
                longestWait = std::max<std::chrono::nanoseconds>(longestWait, clock_.now - *undrawnSince_[r]);
            undrawnSince_[r].reset();
        }
        // With no row drawn there is no last row to go on from, and next_ keeps its place.
        if (n > 0)
            next_ = (order[size_t(n - 1)] + 1) % count;
        paints.push_back(clock_.now);
        if (log)
            log->push_back(this);
        return n;
    }
    bool hasUserFocus() const override { return focused; }

    // Neither function tells the scheduler. A pane that begins to flood has to be scheduled by the
    // test, and one made quiet may still have rows to draw.
    void flood() { waiting_ = kFlood; }
    void quiet() { waiting_ = 0; }
    // The user's key: its echo is one slice of output.
    void typeKey()
    {
        // The flag goes up before the hold starts. If the pane has output waiting, its next slice
        // counts as the echo; otherwise echoArrives() supplies one.
        echo = true;
        scheduler_.holdForEcho(this);
    }
    void echoArrives()
    {
        waiting_ += 1;
        scheduler_.schedule(this);
    }
    bool allDrawn() const { return screen_ == drawn_; }
    // The longest a row has shown other than its screen; the longest gap between two paints.
    std::chrono::nanoseconds longestWait{};
    // Looks only at the time between neighbouring paints and gives zero for fewer than two. The
    // wait before the first paint is not included.
    std::chrono::nanoseconds longestGap() const
    {
        std::chrono::nanoseconds gap{};
        for (size_t i = 1; i < paints.size(); ++i)
            gap = std::max<std::chrono::nanoseconds>(gap, paints[i] - paints[i - 1]);
        return gap;
    }
    // The cost of drawing every row once: 40 rows of 1000us make 40 ms.
    std::chrono::nanoseconds frameCost() const { return rowCost * int(screen_.size()); }

    std::vector<std::chrono::steady_clock::time_point> paints;
    std::chrono::microseconds sliceCost{200};
    bool echo = false;
    bool focused = false;
    bool scrolls = false;
    // Where every pane's paints are listed in order.
    std::vector<const FakePane*>* log = nullptr;

private:
    FakeClock& clock_;
    TerminalOutputScheduler& scheduler_;
    std::vector<quint64> screen_;
    std::vector<quint64> drawn_;
    qsizetype waiting_ = 0;
    // Per row, since when it shows other than its screen.
    std::vector<std::optional<std::chrono::steady_clock::time_point>> undrawnSince_;
    size_t next_ = 0;
    int cursor_ = 0;
    quint64 version_ = 0;

public:
    // Declared after the private fields because the constructor initialises it last.
    std::chrono::microseconds rowCost;
};

// Runs a turn as the loop would and checks its length by the scheduler's own clock. A turn
// that finds nothing to do lets a millisecond pass, as a loop waiting for its timer would.
void runCheckedTurn(TerminalOutputScheduler& scheduler, FakeClock& clock)
{
    // The fake clock counts only parsing and drawing, so the check is exact and does not depend on
    // how fast the machine is.
    const auto start = clock.now;
    scheduler.runTurn();
    EXPECT_LE(clock.now - start, TerminalOutputScheduler::kFrameBudget)
        << "a turn ran " << std::chrono::duration<double, std::milli>(clock.now - start).count() << " ms";
    // Without this step a loop that runs until a set time would never end once the panes are idle
    // or held, and waits based on time would never be over.
    if (clock.now == start)
        clock.now += 1ms;
}

// Runs turns until no frame waits; false when that takes more than `limit` of the clock.
bool drawUntilSettled(TerminalOutputScheduler& scheduler, FakeClock& clock, std::chrono::nanoseconds limit)
{
    const auto until = clock.now + limit;
    // Each turn moves the clock, by its own work or by the idle millisecond, so the limit is
    // reached even if a frame never gets drawn.
    while (scheduler.hasWaitingFrames() && clock.now < until)
        runCheckedTurn(scheduler, clock);
    return !scheduler.hasWaitingFrames();
}

} // namespace

TEST(TerminalOutputSchedulerFrames, AKeysEchoIsDrawnInItsTurnBeforeCostlyFloodingPanes)
{
    struct Case {
        int flooders;
        std::chrono::microseconds rowCost; // 40 rows a frame
        bool typedPaneBusy; // the key goes to a pane that floods too: its next slice is the echo
    };
    // With 40 rows, the costs run from a 2 ms frame at 50us a row to a 200 ms frame at 5000us. The
    // last two rows type into a pane that is itself flooding.
    const std::vector<Case> cases{{1, 50us, false}, {4, 1000us, false}, {8, 5000us, false},
                                  {8, 300us, true},  {8, 5000us, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flooders << " flooders, rows of " << c.rowCost.count() << " us"
                                          << (c.typedPaneBusy ? ", typed into a busy pane" : ""));
        FakeClock clock;
        TerminalOutputScheduler scheduler;
        scheduler.setClock(clock.clock());
        std::vector<const FakePane*> log;
        std::vector<std::unique_ptr<FakePane>> flooders;
        for (int i = 0; i < c.flooders; ++i) {
            flooders.push_back(std::make_unique<FakePane>(clock, scheduler, 40, c.rowCost));
            flooders.back()->log = &log;
            flooders.back()->flood();
            scheduler.schedule(flooders.back().get());
        }
        FakePane typed(clock, scheduler, 40, c.rowCost);
        typed.log = &log;
        if (c.typedPaneBusy) {
            typed.flood();
            scheduler.schedule(&typed);
        }
        const auto runFor = [&](std::chrono::nanoseconds time) {
            const auto until = clock.now + time;
            while (clock.now < until)
                runCheckedTurn(scheduler, clock);
        };
        // Two seconds of flooding build up frames that are waiting or partly drawn, so the first
        // key meets a busy scheduler.
        runFor(2s);

        for (int key = 0; key < 5; ++key) {
            SCOPED_TRACE(::testing::Message() << "key " << key);
            // Paints are appended in order, so the entry at this index is the first one after the
            // key, whichever pane made it.
            const size_t mark = log.size();
            typed.typeKey();
            // A busy pane has output waiting, so one turn both parses and draws its echo. A quiet
            // pane draws nothing in that turn, and its echo is then drawn inside echoArrives(),
            // without a turn.
            if (c.typedPaneBusy) {
                runCheckedTurn(scheduler, clock);
            } else {
                // The turns while the echo is on its way draw none of the others.
                runCheckedTurn(scheduler, clock);
                EXPECT_EQ(log.size(), mark);
                typed.echoArrives();
            }
            ASSERT_GT(log.size(), mark) << "the echo was not drawn in its turn";
            EXPECT_EQ(log[mark], &typed) << "another pane was drawn before the echo";
            EXPECT_FALSE(scheduler.holdsForEcho());
            // Lets the floods draw again before the next key, so each key starts from a loaded
            // state and not from the quiet after a hold.
            runFor(300ms);
        }
        for (const auto& f : flooders)
            EXPECT_GT(f->paints.size(), 5u) << "the floods are drawn meanwhile";
    }
}

TEST(TerminalOutputSchedulerFrames, CostlyPanesAreDrawnLessOftenButEachAtABoundedIntervalAndNothingIsLost)
{
    struct Case {
        int panes;
        std::chrono::microseconds rowCost;
        int rows;
        int focused; // -1: none
    };
    const std::vector<Case> cases{{2, 20us, 24, -1}, {9, 200us, 40, 0}, {9, 2000us, 50, 4}, {5, 6000us, 57, 2},
                                  {1, 6000us, 57, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.panes << " panes of " << c.rows << " rows of " << c.rowCost.count()
                                          << " us");
        FakeClock clock;
        TerminalOutputScheduler scheduler;
        scheduler.setClock(clock.clock());
        std::vector<std::unique_ptr<FakePane>> panes;
        for (int i = 0; i < c.panes; ++i) {
            panes.push_back(std::make_unique<FakePane>(clock, scheduler, c.rows, c.rowCost));
            panes.back()->focused = i == c.focused;
            panes.back()->flood();
            scheduler.schedule(panes.back().get());
        }
        const auto began = clock.now;
        // Ten seconds on the fake clock, long enough for costly panes to go through many frames.
        while (clock.now - began < 10s)
            runCheckedTurn(scheduler, clock);
        const std::chrono::nanoseconds ran = clock.now - began;
        // A row waits at most for every pane's whole frame, at the share of the loop drawing
        // may take (the focused pane taking every other part of it), and for one wait of its
        // own past the focused pane.
        const std::chrono::nanoseconds frame = panes.front()->frameCost();
        const int focusShare = c.focused >= 0 ? 2 : 1;
        // For nine panes of 50 rows at 2000us, a frame is 100 ms. With one pane focused the
        // drawing term is 2 * 2 * 9 * 100 ms, or 3.6 s, and dividing by the drawing share turns it
        // into time on the loop.
        const auto bound = std::chrono::duration_cast<std::chrono::nanoseconds>(
            TerminalOutputScheduler::kLongestFrameWait + TerminalOutputScheduler::kFrameInterval +
            2 * focusShare * c.panes * frame / TerminalOutputScheduler::kDrawShare + TerminalOutputScheduler::kFrameBudget);
        for (int i = 0; i < c.panes; ++i) {
            SCOPED_TRACE(::testing::Message() << "pane " << i);
            EXPECT_LE(panes[size_t(i)]->longestWait, bound) << "starved";
            EXPECT_GT(panes[size_t(i)]->paints.size(), 10u);
        }
        // Five percent and one turn's budget are allowed on top, because the share evens out over
        // many turns and the last part drawn may run ahead of it.
        EXPECT_LE(double(scheduler.drawingTime().count()), double(ran.count()) * TerminalOutputScheduler::kDrawShare * 1.05 +
                                                              double(std::chrono::nanoseconds(TerminalOutputScheduler::kFrameBudget).count()))
            << "drawing took more than its share of the loop";
        // The floods end: what was folded into later frames is all drawn.
        for (auto& pane : panes)
            pane->quiet();
        // With the output gone only the waiting frames are left. Every row must then catch up with
        // its screen, including changes that never had a paint of their own.
        EXPECT_TRUE(drawUntilSettled(scheduler, clock, 30s));
        for (int i = 0; i < c.panes; ++i)
            EXPECT_TRUE(panes[size_t(i)]->allDrawn()) << "pane " << i << " was left with rows not drawn";
    }
}

TEST(TerminalOutputSchedulerFrames, TheFocusedPaneIsDrawnBeforeOtherBusyOnes)
{
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    // A frame of 1.9 ms: one fits a turn's drawing, two do not.
    std::vector<std::unique_ptr<FakePane>> panes;
    for (int i = 0; i < 6; ++i) {
        panes.push_back(std::make_unique<FakePane>(clock, scheduler, 10, 190us));
        // Scrolling makes each slice change all ten rows, so every frame costs the full 1.9 ms and
        // panes have to compete for the turn.
        panes.back()->scrolls = true;
        panes.back()->flood();
        scheduler.schedule(panes.back().get());
    }
    // The focus goes to a middle pane, then the first, then the last, so the order in which panes
    // were added cannot explain the result.
    for (int focused : {3, 0, 5}) {
        SCOPED_TRACE(::testing::Message() << "pane " << focused << " focused");
        for (int i = 0; i < 6; ++i) {
            panes[size_t(i)]->focused = i == focused;
            // Measurements start afresh for each focused pane, but rows still undrawn keep their
            // old start time. A wait that crosses the change of focus counts in the new round.
            panes[size_t(i)]->paints.clear();
            panes[size_t(i)]->longestWait = {};
        }
        const auto began = clock.now;
        while (clock.now - began < 3s)
            runCheckedTurn(scheduler, clock);
        const FakePane& mine = *panes[size_t(focused)];
        // Drawn every frame: its interval, and at most a turn beyond it.
        EXPECT_LE(mine.longestGap(), TerminalOutputScheduler::kFrameInterval + TerminalOutputScheduler::kFrameBudget);
        for (int i = 0; i < 6; ++i) {
            if (i != focused) {
                // Strictly less, and against each of the other panes: equal waits would mean that
                // focus gave no advantage.
                EXPECT_LT(mine.longestWait, panes[size_t(i)]->longestWait) << "pane " << i;
            }
        }
    }
}

TEST(TerminalOutputSchedulerFrames, AFocusedPaneWhoseRowsOverrunTheSliceLeavesTheOthersTheirWholeFrames)
{
    // The focused pane's rows each cost more than a turn's drawing may; another pane's frame
    // is drawn in parts. Once kept waiting, that pane must get its frame within a few frames'
    // time, not a row per kLongestFrameWait.
    FakeClock clock;
    TerminalOutputScheduler scheduler;
    scheduler.setClock(clock.clock());
    // The focused pane needs 4 * 5335us, about 21.3 ms a frame, and the other 15 * 1662us, about
    // 24.9 ms. At one row per kLongestFrameWait the second would need fifteen such waits for one
    // frame.
    FakePane focused(clock, scheduler, 4, 5335us);
    FakePane other(clock, scheduler, 15, 1662us);
    focused.focused = true;
    focused.sliceCost = 1287us;
    other.sliceCost = 988us;
    for (FakePane* pane : {&focused, &other}) {
        pane->flood();
        scheduler.schedule(pane);
    }
    const auto began = clock.now;
    while (clock.now - began < 3s)
        runCheckedTurn(scheduler, clock);
    const std::chrono::nanoseconds longestFrame = std::max(focused.frameCost(), other.frameCost());
    // The factor 2 is the number of panes and the 4 leaves room for sharing with the focused one.
    // With the longer frame of 24.93 ms the drawing term is about 199 ms before it is divided by
    // the share.
    const auto bound = std::chrono::duration_cast<std::chrono::nanoseconds>(
        TerminalOutputScheduler::kLongestFrameWait + TerminalOutputScheduler::kFrameInterval +
        4 * 2 * longestFrame / TerminalOutputScheduler::kDrawShare + TerminalOutputScheduler::kFrameBudget);
    EXPECT_LE(other.longestWait, bound) << "the other pane starved";
    EXPECT_LE(focused.longestWait, bound) << "the focused pane starved";
}

TEST(TerminalOutputSchedulerFrames, RandomMixesOfPanesCostsAndKeysKeepEveryBound)
{
    // Twenty seeds in a row are tried, and the trace names the one in use. Starting from that seed
    // runs the failing mix first.
    const quint32 firstSeed = zenquil::testing::firstTestSeed();
    for (quint32 seed = firstSeed; seed < firstSeed + 20; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (ZENQUIL_TEST_SEED=" << seed << " replays it)");
        std::mt19937 random(seed);
        // Both ends are included. Every random choice goes through this one generator, so adding
        // or moving a call changes all the mixes that follow it.
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        FakeClock clock;
        TerminalOutputScheduler scheduler;
        scheduler.setClock(clock.clock());
        const int count = pick(1, 9);
        std::vector<const FakePane*> log;
        std::vector<std::unique_ptr<FakePane>> panes;
        for (int i = 0; i < count; ++i) {
            panes.push_back(std::make_unique<FakePane>(clock, scheduler, pick(1, 60), std::chrono::microseconds(pick(5, 6000))));
            panes.back()->log = &log;
            panes.back()->sliceCost = std::chrono::microseconds(pick(50, 1500));
            // Three panes in four start out flooding. The rest stay silent until a key or a later
            // step gives them output.
            if (pick(0, 3) > 0) {
                panes.back()->flood();
                scheduler.schedule(panes.back().get());
            }
        }
        panes[size_t(pick(0, count - 1))]->focused = true;
        std::chrono::nanoseconds longestFrame{};
        for (const auto& p : panes)
            longestFrame = std::max(longestFrame, p->frameCost());
        // Taken from the costliest frame in the mix. Nine panes with frames of 60 rows at 6000us,
        // or 360 ms, give a drawing term of 4 * 9 * 360 ms, about 13 s, before the share is
        // applied.
        const auto bound = std::chrono::duration_cast<std::chrono::nanoseconds>(
            TerminalOutputScheduler::kLongestFrameWait + TerminalOutputScheduler::kFrameInterval +
            4 * count * longestFrame / TerminalOutputScheduler::kDrawShare + TerminalOutputScheduler::kFrameBudget);
        for (int step = 0; step < 3000; ++step) {
            // Out of 100 steps about two are keys, two switch a pane between flooding and quiet,
            // one moves the focus and the other 95 are plain turns.
            const int what = pick(0, 99);
            FakePane& pane = *panes[size_t(pick(0, count - 1))];
            if (what < 2) {
                // A key and its echo: drawn in the turn it comes, before any other pane.
                const size_t mark = log.size();
                pane.typeKey();
                // The pane may be in either state when its key comes. A flooding one parses its
                // echo in the next turn, while a quiet one is given a slice that is parsed and
                // drawn at once.
                if (pane.hasWaitingOutput())
                    runCheckedTurn(scheduler, clock); // its next slice is the echo
                else
                    pane.echoArrives();
                ASSERT_GT(log.size(), mark) << "the echo was not drawn in its turn";
                EXPECT_EQ(log[mark], &pane) << "another pane was drawn before the echo";
            } else if (what < 4) {
                if (pane.hasWaitingOutput())
                    pane.quiet();
                else {
                    pane.flood();
                    scheduler.schedule(&pane);
                }
            } else if (what < 5) {
                for (auto& p : panes)
                    p->focused = p.get() == &pane;
            } else {
                runCheckedTurn(scheduler, clock);
            }
            // A failed expectation does not stop a test by itself. Leaving here, and skipping the
            // remaining seeds, keeps one broken turn from being reported again for thousands of
            // steps.
            if (::testing::Test::HasFailure())
                return;
        }
        // While a key's echo is awaited the other panes are not drawn, so two whole holds are
        // added to the bound.
        for (size_t i = 0; i < panes.size(); ++i)
            EXPECT_LE(panes[i]->longestWait, bound + 2 * TerminalOutputScheduler::kEchoHold) << "pane " << i << " starved";
        // Ends the floods so that the frames can settle. After that, every row of every pane must
        // match its screen, whatever keys, pauses and focus changes came before.
        for (auto& p : panes)
            p->quiet();
        EXPECT_TRUE(drawUntilSettled(scheduler, clock, 60s));
        for (size_t i = 0; i < panes.size(); ++i)
            EXPECT_TRUE(panes[i]->allDrawn()) << "pane " << i;
    }
}
