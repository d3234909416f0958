#include "Platform/Terminal/TerminalSliceBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace zenquil;
using namespace std::chrono_literals;

namespace {

constexpr quint64 kMost = 64 * 1024;

// What a slice of `work` would take at the rate the samples showed.
std::chrono::nanoseconds takes(quint64 work, quint64 sampleWork, std::chrono::nanoseconds sampleTook)
{
    return std::chrono::nanoseconds(qint64(double(work) * double(sampleTook.count()) / double(sampleWork)));
}

} // namespace

TEST(TerminalSliceBudget, ASliceOfCostlyOutputDoesNoMoreThanFitsItsTime)
{
    struct Case {
        const char* name;
        quint64 work;
        std::chrono::nanoseconds took;
        quint64 expected; // 0: what fits kSliceTime
    };
    const Case cases[] = {
        {"nothing measured yet", 0, 0ns, kMost},
        {"plain text, well within its time", kMost, 100us, kMost},
        {"just within its time", kMost, 240us, kMost},
        {"line feeds inside margins over marked cells", kMost, 650us, 0},
        {"repeats in insert mode", kMost, 430us, 0},
        {"so costly that only the least is left", kMost, 20ms, TerminalSliceBudget::kLeastWork},
        {"too little work to tell", TerminalSliceBudget::kLeastWork / 8, 1ms, kMost},
        {"no time taken (a coarse clock)", kMost, 0ns, kMost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSliceBudget budget(kMost);
        if (c.work > 0)
            budget.record(c.work, c.took);
        const quint64 next = budget.next();
        if (c.expected != 0) {
            EXPECT_EQ(next, c.expected);
            continue;
        }
        EXPECT_LT(next, kMost);
        EXPECT_GE(next, TerminalSliceBudget::kLeastWork);
        // The next slice at that rate ends within its time, and not far short of it.
        EXPECT_LE(takes(next, c.work, c.took), TerminalSliceBudget::kSliceTime);
        EXPECT_GE(takes(next + next / 8, c.work, c.took), TerminalSliceBudget::kSliceTime);
    }
}

TEST(TerminalSliceBudget, ShrinksAtOnceAndGrowsBackOverSeveralSlices)
{
    TerminalSliceBudget budget(kMost);
    budget.record(kMost, 100us);
    ASSERT_EQ(budget.next(), kMost);
    // Costly output starts: the very next slice is small.
    budget.record(kMost, 1ms);
    const quint64 costly = budget.next();
    EXPECT_LE(takes(costly, kMost, 1ms), TerminalSliceBudget::kSliceTime);
    // One cheap slice (or one the machine happened to run fast) does not undo it ...
    budget.record(costly, takes(costly, kMost, 100us));
    const quint64 afterOne = budget.next();
    EXPECT_GT(afterOne, costly);
    EXPECT_LT(afterOne, kMost);
    // ... but text that goes on being cheap gets its full slices back.
    int slices = 1;
    for (; budget.next() < kMost && slices < 50; ++slices)
        budget.record(budget.next(), takes(budget.next(), kMost, 100us));
    EXPECT_EQ(budget.next(), kMost) << "after " << slices << " cheap slices";
    EXPECT_GT(slices, 2);
}

TEST(TerminalSliceBudget, TheMostIsNeverBelowTheLeast)
{
    TerminalSliceBudget budget(16);
    EXPECT_EQ(budget.next(), TerminalSliceBudget::kLeastWork);
    budget.record(TerminalSliceBudget::kLeastWork, 1s);
    EXPECT_EQ(budget.next(), TerminalSliceBudget::kLeastWork);
}
