/*
 * Checks a work budget that refills with time, goes into debt when charged beyond its balance, and
 * holds waiters back until the debt is gone. Each test hands the budget a fake clock, so refilling
 * depends on the steps the test takes. After advancing that clock, a test either reads the balance
 * directly or calls clockMoved() so that the signal and the waiters follow.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeWorkBudget.h"

#include "Services/StatusMonitor/OpenCode/FakeWorkClock.h"
#include "Support/Async.h"
#include "support/TestDeadline.h"

#include <QSignalSpy>

#include <gtest/gtest.h>


namespace zenquil {
namespace {

using namespace std::chrono_literals;

using testing::FakeWorkClock;

TEST(OpenCodeWorkBudgetTest, FillsAtItsRateUpToItsBurst)
{
    FakeWorkClock clock;
    OpenCodeWorkBudget budget(1000, 500, clock.clock());
    EXPECT_EQ(budget.balance(), 500);
    budget.charge(800);
    // Steps add up on one clock from 500 - 800 = -300; at 1000 units a second each millisecond
    // returns one. A balance of exactly 0 already counts as not overdrawn.
    const struct {
        std::chrono::milliseconds advance;
        double balance;
        bool overdrawn;
    } steps[] = {
        {0ms, -300, true}, {200ms, -100, true}, {99ms, -1, true}, {1ms, 0, false}, {250ms, 250, false},
        // Hours idle fill it to the burst and no further.
        {10h, 500, false},
    };
    for (const auto& step : steps) {
        clock.advance(step.advance);
        EXPECT_NEAR(budget.balance(), step.balance, 1e-6) << step.advance.count();
        EXPECT_EQ(budget.overdrawn(), step.overdrawn) << step.advance.count();
    }
    EXPECT_EQ(budget.charged(), 800);
    EXPECT_EQ(budget.overdrafts(), 1);
    // Charges below zero in a row are one overdraft; one after it filled again is another.
    budget.charge(600);
    budget.charge(600);
    EXPECT_EQ(budget.overdrafts(), 2);
    // From 500 the two charges led to -700, so one second brings it to 300, and the next charge
    // crosses zero afresh.
    clock.advance(1s);
    EXPECT_FALSE(budget.overdrawn());
    budget.charge(1000);
    EXPECT_EQ(budget.overdrafts(), 3);
}

TEST(OpenCodeWorkBudgetTest, WithoutARateItCountsAndNeverWaits)
{
    FakeWorkClock clock;
    // A rate of 0 means no limit: charges are totalled but never make a debt.
    OpenCodeWorkBudget budget(0, 0, clock.clock());
    budget.charge(1'000'000'000);
    EXPECT_FALSE(budget.overdrawn());
    EXPECT_EQ(budget.charged(), 1'000'000'000);
    EXPECT_EQ(budget.overdrafts(), 0);
}

// Its own timer looks again and again while the clock stands still, telling nothing; once the
// clock has moved far enough it tells once.
TEST(OpenCodeWorkBudgetTest, TellsOnceItIsNoLongerOverdrawn)
{
    FakeWorkClock clock;
    // With a burst of 0 the balance starts at 0 and cannot rise above it. The 2000 units charged
    // take 2 ms to repay, so after the first millisecond 1000 are still owed.
    OpenCodeWorkBudget budget(1'000'000, 0, clock.clock());
    QSignalSpy available(&budget, &OpenCodeWorkBudget::available);
    budget.charge(2000);
    ASSERT_TRUE(budget.overdrawn());
    ASSERT_TRUE(testing::waitForCondition([&] { return budget.looks() >= 3; }));
    EXPECT_EQ(available.count(), 0);
    clock.advance(1ms);
    budget.clockMoved();
    EXPECT_EQ(available.count(), 0);
    EXPECT_TRUE(budget.overdrawn());
    clock.advance(1ms);
    budget.clockMoved();
    EXPECT_EQ(available.count(), 1);
    EXPECT_FALSE(budget.overdrawn());
}

// The counters are shared so that the detached task keeps them alive even if a failed ASSERT
// leaves the test early.
QCoro::Task<void> waitThenCount(OpenCodeWorkBudget& budget, CancelToken token, std::shared_ptr<int> started,
                                std::shared_ptr<int> cancelled)
{
    try {
        co_await budget.untilAvailable(token);
        ++*started;
    } catch (const Cancelled&) {
        ++*cancelled;
    }
}

TEST(OpenCodeWorkBudgetTest, WaitersGoOnOnceItAllowsOrTheirTokenFires)
{
    FakeWorkClock clock;
    OpenCodeWorkBudget budget(1'000'000, 0, clock.clock());
    const auto started = std::make_shared<int>(0);
    const auto cancelled = std::make_shared<int>(0);

    // Not overdrawn: no wait at all.
    startDetached(waitThenCount(budget, {}, started, cancelled));
    // No event loop has run yet, so the task must have finished inside startDetached.
    EXPECT_EQ(*started, 1);

    budget.charge(5000);
    CancelToken first;
    CancelToken second;
    startDetached(waitThenCount(budget, first, started, cancelled));
    startDetached(waitThenCount(budget, second, started, cancelled));
    // Waiting for two looks runs the event loop, giving a waiter the chance to resume too early.
    ASSERT_TRUE(testing::waitForCondition([&] { return budget.looks() >= 2; }));
    EXPECT_EQ(*started, 1);
    second.cancel();
    ASSERT_TRUE(testing::waitForCondition([&] { return *cancelled == 1; }));
    EXPECT_EQ(*started, 1);
    // Repays exactly the 5000 units owed; the remaining waiter brings started to 2.
    clock.advance(5ms);
    budget.clockMoved();
    ASSERT_TRUE(testing::waitForCondition([&] { return *started == 2; }));
    EXPECT_EQ(*cancelled, 1);
}

} // namespace
} // namespace zenquil
