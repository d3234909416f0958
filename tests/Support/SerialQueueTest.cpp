/*
 * Checks a job queue for order, mutual exclusion, survival of a throwing job, waiting and
 * destruction. The jobs write to locals of the test by reference, so the results are read only
 * after the queue has drained or been destroyed.
 */
#include "Support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using zenquil::SerialQueue;

TEST(SerialQueue, RunsJobsOfEachProducerInOrderAndOneAtATime)
{
    SerialQueue queue;
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen; // (producer, sequence)
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};

    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 200; ++i) {
                queue.async([&, p, i] {
                    // fetch_add returns the value before the addition, so anything but 0 means
                    // that another job is still running.
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    {
                        // Keeps the vector intact even if the queue lets jobs overlap, so that
                        // such a failure is reported through the flag.
                        std::lock_guard lock(mutex);
                        seen.emplace_back(p, i);
                    }
                    running.fetch_sub(1);
                });
            }
        });
    }
    // Joining comes first: a drain could otherwise finish while a producer still had jobs to add.
    for (auto& t : producers)
        t.join();
    queue.waitUntilDrained();

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 800u);
    // Producers may interleave freely; only the order within one counts. For (0,0), (1,0), (0,1)
    // the entry next[0] goes from 0 to 1 to 2.
    std::vector<int> next(4, 0);
    for (const auto& [p, i] : seen) {
        EXPECT_EQ(i, next[p]) << "producer " << p;
        next[p] = i + 1;
    }
}

TEST(SerialQueue, AThrowingJobDoesNotStopTheQueue)
{
    SerialQueue queue;
    std::atomic<int> after{0};
    queue.async([] { throw std::runtime_error("boom"); });
    queue.async([&] { ++after; });
    queue.waitUntilDrained();
    EXPECT_EQ(after.load(), 1);
}

TEST(SerialQueue, WaitingFromInsideAJobReturnsAndRunsOnTheWorker)
{
    SerialQueue queue;
    std::atomic<bool> onWorker{false};
    std::atomic<bool> returned{false};
    queue.async([&] {
        onWorker = queue.isCurrent();
        queue.waitUntilDrained(); // would hang forever if it waited for itself
        returned = true;
    });
    queue.waitUntilDrained();
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructionRunsJobsStillQueued)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue;
        // Holds the queue up so that the counting jobs are most likely still waiting when the
        // scope ends.
        queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}
