#pragma once

#include <mutex>

namespace zenquil {

// Decides which of two racers, an answer or a time-out, completes one request: the first to
// call tryComplete() wins, every later call loses.
class HTTPResponseRace final {
public:
    bool tryComplete()
    {
        std::lock_guard guard(lock_);
        if (hasCompleted_)
            return false;
        hasCompleted_ = true;
        return true;
    }

    bool hasCompleted() const
    {
        std::lock_guard guard(lock_);
        return hasCompleted_;
    }

private:
    mutable std::mutex lock_;
    bool hasCompleted_ = false;
};

} // namespace zenquil
