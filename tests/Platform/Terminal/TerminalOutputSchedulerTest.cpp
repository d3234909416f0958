#include "Platform/Terminal/TerminalOutputScheduler.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using namespace zenquil;
using namespace std::chrono_literals;
using zenquil::testing::waitUntil;

namespace {

// A clock that moves only as the sources parse: each parsed slice costs its time.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    TerminalOutputScheduler::Clock clock()
    {
        return [this] { return now; };
    }
};

// Output waiting in a pane; a flood never runs out.
class FakeSource final : public TerminalOutputScheduler::Source {
public:
    FakeSource(FakeClock& clock, qsizetype waiting, std::chrono::microseconds costPerSlice = 1000us)
        : clock_(clock)
        , waiting_(waiting)
        , cost_(costPerSlice)
    {
    }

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
    void addOutput(qsizetype bytes) { waiting_ += bytes; }

    qsizetype parsed = 0;
    int slices = 0;
    bool echo = false;
    std::function<void()> onParse;

private:
    FakeClock& clock_;
    qsizetype waiting_;
    std::chrono::microseconds cost_;
};

constexpr qsizetype kFlood = std::numeric_limits<qsizetype>::max() / 2;

} // namespace

TEST(TerminalOutputScheduler, AOneLinePaneIsParsedWithinAFewTurnsBesideFloodingPanes)
{
    struct Case {
        int flooders;
        std::chrono::microseconds budget;
        quint64 turnsAtMost; // the flooders ahead of it, one slice each, at budget / slice cost per turn
    };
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
        const quint64 arrived = scheduler.turnCount();
        while (line.parsed < 12 && scheduler.turnCount() < arrived + 100)
            scheduler.runTurn();
        EXPECT_EQ(line.parsed, 12);
        EXPECT_LE(scheduler.turnCount() - arrived, c.turnsAtMost);
        EXPECT_FALSE(scheduler.isQueued(&line)) << "a source with nothing left leaves the round";
        for (const auto& flooder : flooders)
            EXPECT_TRUE(scheduler.isQueued(flooder.get()));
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
    EXPECT_EQ(a.slices + b.slices, 3) << "three slices of 1 ms each fill a 3 ms turn";
    EXPECT_EQ(a.parsed, 2 * TerminalOutputScheduler::kSliceBytes);
    scheduler.runTurn();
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
    flood.onParse = [&] {
        if (postedInTurn != 0 || scheduler.turnCount() < 3)
            return;
        postedInTurn = scheduler.turnCount();
        QMetaObject::invokeMethod(
            &scheduler, [&] { ranInTurn = scheduler.turnCount(); }, Qt::QueuedConnection);
    };
    scheduler.schedule(&flood);
    ASSERT_TRUE(waitUntil([&] { return ranInTurn.has_value(); }));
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
    ASSERT_TRUE(waitUntil([&] { return flood.slices >= 5; }));
    scheduler.stop();
    const int slices = flood.slices;
    const quint64 turns = scheduler.turnCount();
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
    FakeSource* doomedPointer = doomed.get();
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
        QObject::connect(&scheduler, &TerminalOutputScheduler::echoHoldEnded, [&] { ++ended; });
        scheduler.schedule(&flood);
        if (c.typedPaneHadOutput)
            scheduler.schedule(&typed);
        scheduler.runTurn();
        const int floodSlices = flood.slices;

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
        if (c.end != End::Stopped) {
            const int before = flood.slices;
            ASSERT_TRUE(waitUntil([&] { return flood.slices > before; })) << "the round goes on";
        }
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
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 1) << "nothing runs while the echo is awaited";

    typed.addOutput(1);
    typed.onParse = [&] {
        typed.echo = false;
        order << "echo";
    };
    scheduler.schedule(&typed);
    EXPECT_EQ(order.size(), 2) << "the work waits for a later turn, after the echo's drawing";
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order.join(", ").toStdString(), "work without a hold, echo, first, second");
    scheduler.remove(&typed);
}
