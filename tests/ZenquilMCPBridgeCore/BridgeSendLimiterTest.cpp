/*
 * Checks the limiter that hands out a fixed number of units to sends in order of arrival. Each
 * Acquirer starts one acquisition, which either gets its units at once or joins the queue, and a
 * release returns units and admits waiters from the front. Admission happens inside the release
 * call, so results are checked right after it, while a cancellation arrives through the event loop
 * and needs settle first.
 */
#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeSendLimiter.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using test::settle;
using test::Started;

// One acquisition started by the schedule; done once admitted (or failed).
struct Acquirer {
    // The acquisition runs up to its first suspension inside this constructor, so the order in
    // which Acquirers are declared is their order in the queue.
    Acquirer(BridgeSendLimiter& limiter, qint64 cost, CancelToken token = {})
        : token(token)
        , task(limiter.acquire(cost, token))
    {
    }
    bool done() const { return task.done(); }
    bool admitted() const { return task.done() && !task.outcome().error; }
    // Any error counts as cancelled here; the tests give the acquisition no other reason to fail.
    bool cancelled() const { return task.done() && task.outcome().error != nullptr; }
    CancelToken token;
    Started task;
};

TEST(BridgeSendLimiterTest, AdmitsStrictlyInArrivalOrder)
{
    BridgeSendLimiter limiter(8);
    Acquirer holder(limiter, 6);
    ASSERT_TRUE(holder.admitted());

    Acquirer big(limiter, 5);
    Acquirer small(limiter, 1); // fits the 2 free units, but must not pass the waiter ahead
    EXPECT_FALSE(big.done());
    EXPECT_FALSE(small.done());
    EXPECT_EQ(limiter.available(), 2);

    // The 2 free units and these 3 make exactly the 5 that big wants, so nothing is left for small
    // until the next release.
    limiter.release(3);
    EXPECT_TRUE(big.admitted());
    EXPECT_FALSE(small.done());
    EXPECT_EQ(limiter.available(), 0);

    limiter.release(1);
    EXPECT_TRUE(small.admitted());
    EXPECT_EQ(limiter.available(), 0);
    EXPECT_EQ(limiter.waiterCount(), 0);
}

TEST(BridgeSendLimiterTest, HeadThatDoesNotFitHoldsBackEveryoneBehindIt)
{
    BridgeSendLimiter limiter(4);
    Acquirer holder(limiter, 4);
    Acquirer head(limiter, 3);
    Acquirer second(limiter, 1);
    Acquirer third(limiter, 1);
    limiter.release(2); // 2 free: enough for the two behind, not for the head
    EXPECT_FALSE(head.done());
    EXPECT_FALSE(second.done());
    EXPECT_FALSE(third.done());
    limiter.release(2); // 4 free: head takes 3, then one unit for the second
    EXPECT_TRUE(head.admitted());
    EXPECT_TRUE(second.admitted());
    EXPECT_FALSE(third.done());
    limiter.release(1); // no waiter is left suspended when the test ends
    EXPECT_TRUE(third.admitted());
}

TEST(BridgeSendLimiterTest, CapacityOneIsAQueueOfOne)
{
    BridgeSendLimiter limiter(1);
    Acquirer first(limiter, 1);
    Acquirer second(limiter, 1);
    EXPECT_TRUE(first.admitted());
    EXPECT_FALSE(second.done());
    // The returned unit goes straight to the waiter within this call.
    limiter.release(1);
    EXPECT_TRUE(second.admitted());
}

TEST(BridgeSendLimiterTest, CancelledWaiterLeavesWithoutAdmittingThoseBehind)
{
    BridgeSendLimiter limiter(8);
    Acquirer holder(limiter, 6);
    CancelToken token;
    Acquirer big(limiter, 5, token);
    Acquirer small(limiter, 1);

    token.cancel();
    // The cancellation is posted to this thread, so big leaves the queue only once the events have
    // been processed.
    settle();
    EXPECT_TRUE(big.cancelled());
    EXPECT_FALSE(small.done()) << "a cancellation admits nobody; the next release does";
    EXPECT_EQ(limiter.waiterCount(), 1);
    EXPECT_EQ(limiter.available(), 2);

    // Returns no units but still goes through the queue: small takes 1 of the 2 free units and 1
    // remains.
    limiter.release(0);
    EXPECT_TRUE(small.admitted());
    EXPECT_EQ(limiter.available(), 1);
}

TEST(BridgeSendLimiterTest, CancellationAfterAdmissionKeepsTheUnits)
{
    BridgeSendLimiter limiter(1);
    Acquirer holder(limiter, 1);
    CancelToken token;
    Acquirer waiter(limiter, 1, token);
    // Only posts the cancellation. The release below runs before any event is processed, so the
    // waiter is admitted first, and the late cancellation must neither fail it nor give its unit
    // back.
    token.cancel();
    limiter.release(1); // admitted before the cancellation reaches the limiter
    settle();
    EXPECT_TRUE(waiter.admitted());
    EXPECT_EQ(limiter.available(), 0);
}

TEST(BridgeSendLimiterTest, AlreadyCancelledTaskFailsAtOnceEvenWithUnitsFree)
{
    BridgeSendLimiter limiter(4);
    CancelToken token;
    token.cancel();
    Acquirer acquirer(limiter, 1, token);
    // The token is checked before the free units, so nothing is taken and no waiter identifier is
    // used up.
    EXPECT_TRUE(acquirer.cancelled());
    EXPECT_EQ(limiter.available(), 4);
    EXPECT_EQ(limiter.nextWaiterID(), 0);
}

TEST(BridgeSendLimiterTest, ZeroCostWaitsItsTurnOnlyWhenOthersWait)
{
    BridgeSendLimiter limiter(2);
    Acquirer free(limiter, 0);
    EXPECT_TRUE(free.admitted());

    Acquirer holder(limiter, 2);
    Acquirer waiting(limiter, 1);
    // Needs no units, yet it queues behind the waiter ahead. The single unit released below admits
    // that waiter, and zero follows in the same pass.
    Acquirer zero(limiter, 0);
    EXPECT_FALSE(zero.done());
    limiter.release(1);
    EXPECT_TRUE(waiting.admitted());
    EXPECT_TRUE(zero.admitted());
}

TEST(BridgeSendLimiterTest, WaiterIdentifiersCountUpAndAreNeverReused)
{
    BridgeSendLimiter limiter(1);
    Acquirer holder(limiter, 1);
    EXPECT_EQ(limiter.nextWaiterID(), 0) << "admitted at once: no identifier taken";
    CancelToken token;
    Acquirer a(limiter, 1, token);
    Acquirer b(limiter, 1);
    // The two waiters took 0 and 1, so 2 comes next.
    EXPECT_EQ(limiter.nextWaiterID(), 2);
    token.cancel();
    settle();
    Acquirer c(limiter, 1);
    // The cancelled waiter's 0 is not handed out again: c took 2.
    EXPECT_EQ(limiter.nextWaiterID(), 3);
    limiter.release(1);
    EXPECT_TRUE(b.admitted());
    EXPECT_FALSE(c.done());
    limiter.release(1);
    EXPECT_TRUE(c.admitted());
}

} // namespace
} // namespace zenquil
