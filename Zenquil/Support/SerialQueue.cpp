#include "Support/SerialQueue.h"

namespace zenquil {

SerialQueue::SerialQueue()
    : worker_([this](std::stop_token stop) { run(stop); })
{
}

SerialQueue::~SerialQueue()
{
    worker_.request_stop();
    wake_.notify_all();
    // jthread joins here; the worker leaves only once the queue is empty.
}

void SerialQueue::async(std::function<void()> job)
{
    if (!job)
        return;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++queued_;
    }
    wake_.notify_one();
}

void SerialQueue::waitUntilDrained()
{
    if (isCurrent())
        return;
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    drained_.wait(lock, [&] { return finished_ >= target; });
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [&] { return !jobs_.empty(); });
        if (jobs_.empty())
            return; // stop requested and nothing left to run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // One failing job must not take the queue down with it.
        }
        job = nullptr; // release captures before reporting the job done
        lock.lock();
        ++finished_;
        drained_.notify_all();
    }
}

} // namespace zenquil
