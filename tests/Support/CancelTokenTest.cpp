/*
 * Sets out the contract of a cancel token whose copies share one flag and one set of callbacks. A
 * cancel through one copy runs the callbacks registered through all of them, once, in order of
 * registration and on the cancelling thread; a callback registered later runs at once on the
 * registering thread. A callback can be withdrawn by its id or by the end of a CancelRegistration.
 * The later tests add threads, where the once-only rule and the wait inside removal matter most.
 */
#include "Support/CancelToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zenquil {
namespace {

using namespace std::chrono_literals;

TEST(CancelTokenTest, CallbacksRunOnceOnCancel)
{
    CancelToken token;
    CancelToken copy = token; // copies share the flag
    int a = 0, b = 0;
    std::vector<int> order;
    token.onCancel([&] { ++a; order.push_back(1); });
    copy.onCancel([&] { ++b; order.push_back(2); });
    EXPECT_FALSE(token.isCancelled());
    EXPECT_EQ(a + b, 0);

    // The first call runs both callbacks, although one was registered through the other copy. The
    // second finds the flag set and runs nothing, so a and b stay at 1.
    copy.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // Separate tokens do not share.
    EXPECT_FALSE(CancelToken().isCancelled());
}

TEST(CancelTokenTest, RegisteringAfterCancelRunsAtOnce)
{
    CancelToken token;
    token.cancel();
    int runs = 0;
    std::thread::id ranOn;
    // An id comes back even though the callback has already run, so callers can remove it without
    // checking which case they met.
    const auto id = token.onCancel([&] {
        ++runs;
        ranOn = std::this_thread::get_id();
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    token.removeCallback(id); // harmless
    token.cancel();
    EXPECT_EQ(runs, 1);
}

TEST(CancelTokenTest, RemovedCallbacksNeverRun)
{
    CancelToken token;
    int kept = 0, removed = 0;
    const auto gone = token.onCancel([&] { ++removed; });
    token.onCancel([&] { ++kept; });
    token.removeCallback(gone);
    // Removing the same id twice has to be harmless, since a caller may not know whether it is
    // already gone.
    token.removeCallback(gone);
    token.removeCallback(987654); // unknown ids are ignored
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(removed, 0);
}

TEST(CancelTokenTest, RegistrationRemovesItsCallbackOnScopeExit)
{
    CancelToken token;
    int inner = 0, outer = 0;
    CancelRegistration stays(token, [&] { ++outer; });
    {
        // Ends at the closing brace, before the cancel, so inner stays 0 while stays is still in
        // scope and outer reaches 1.
        CancelRegistration leaves(token, [&] { ++inner; });
    }
    token.cancel();
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(outer, 1);

    // Made after the cancel: runs at once, and its end is harmless.
    int late = 0;
    {
        CancelRegistration after(token, [&] { ++late; });
        EXPECT_EQ(late, 1);
    }
    EXPECT_EQ(late, 1);
}

TEST(CancelTokenTest, ThrowIfCancelled)
{
    CancelToken token;
    EXPECT_NO_THROW(token.throwIfCancelled());
    token.cancel();
    EXPECT_THROW(token.throwIfCancelled(), Cancelled);
    EXPECT_STREQ(Cancelled().what(), "cancelled");
}

TEST(CancelTokenTest, CancelFromAnotherThreadRunsCallbacksThereOnce)
{
    CancelToken token;
    std::atomic<int> runs{0};
    // Needs no atomic: join() orders the worker's write before the reads below. Being empty until
    // then, it also shows whether the callback ran at all.
    std::optional<std::thread::id> ranOn;
    token.onCancel([&] {
        ++runs;
        ranOn = std::this_thread::get_id();
    });
    std::thread worker([token]() mutable { token.cancel(); });
    // Taken before join(), after which get_id() no longer names the thread.
    const std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(runs.load(), 1);
    ASSERT_TRUE(ranOn);
    EXPECT_EQ(*ranOn, workerId);
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancelTokenTest, RacingCancelsAndRegistrationsRunEachCallbackOnce)
{
    for (int round = 0; round < 50; ++round) {
        CancelToken token;
        constexpr int kCallbacks = 20;
        // Sized once and left alone, since atomics can be neither copied nor moved and the
        // callbacks hold references into it.
        std::vector<std::atomic<int>> runs(kCallbacks);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([token]() mutable { token.cancel(); });
        threads.emplace_back([&, token]() mutable {
            // Each registration lands either before the cancel, whose thread then runs it, or
            // after it, when onCancel() runs it on the spot. Whichever way the race goes, all 20
            // counters must read 1.
            for (int i = 0; i < kCallbacks; ++i)
                token.onCancel([&runs, i] { ++runs[i]; });
        });
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < kCallbacks; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "round " << round << " callback " << i;
    }
}

// What a callback uses may be freed as soon as its removal returns, even while another
// thread is running it.
TEST(CancelTokenTest, RemovalWaitsForACallbackRunningOnAnotherThread)
{
    CancelToken token;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    const auto id = token.onCancel([&] {
        started = true;
        std::this_thread::sleep_for(100ms);
        // Set last, after the 100 ms pause, so a removal that did not wait would return while this
        // is still false.
        finished = true;
    });
    std::thread worker([token]() mutable { token.cancel(); });
    // Waits until the callback is running; otherwise the removal could simply withdraw it and test
    // nothing.
    while (!started)
        std::this_thread::yield();
    token.removeCallback(id);
    EXPECT_TRUE(finished.load());
    worker.join();
}

TEST(CancelTokenTest, CallbacksMayRemoveRegistrationsWhileCancelling)
{
    CancelToken token;
    int second = 0;
    // The ids are known only once onCancel() returns, so the callback refers to these variables
    // and reads them when cancel() runs it.
    CancelToken::CallbackId secondId = 0;
    CancelToken::CallbackId selfId = 0;
    // Removing itself and a later one from inside cancel() neither blocks nor runs the later one.
    selfId = token.onCancel([&] {
        token.removeCallback(selfId);
        token.removeCallback(secondId);
    });
    // Registered second, so it is still pending when the first callback removes it.
    secondId = token.onCancel([&] { ++second; });
    token.cancel();
    EXPECT_EQ(second, 0);

    // A throwing callback does not stop the others.
    CancelToken other;
    int after = 0;
    // Registered first, so the next one runs only if cancel() catches the exception and carries
    // on.
    other.onCancel([] { throw std::runtime_error("boom"); });
    other.onCancel([&] { ++after; });
    other.cancel();
    EXPECT_EQ(after, 1);
}

} // namespace
} // namespace zenquil
