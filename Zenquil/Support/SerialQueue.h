#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zenquil {

// Runs jobs one at a time, in the order they were queued, on one worker thread of its own.
// Queuing never blocks on the jobs. A job that throws is dropped; the queue goes on.
class SerialQueue {
public:
    SerialQueue();
    // Runs the jobs still queued, then stops the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> job);

    // Blocks until every job queued before the call has run. Called on the worker itself it
    // returns at once (waiting there could never end).
    void waitUntilDrained();

    // True on the worker thread.
    bool isCurrent() const;

private:
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable drained_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t queued_ = 0;   // jobs ever queued
    std::uint64_t finished_ = 0; // jobs ever finished
    std::jthread worker_;        // last: starts after the fields it uses exist
};

} // namespace zenquil
