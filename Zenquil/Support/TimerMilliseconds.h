#pragma once

#include <algorithm>
#include <chrono>

namespace zenquil {

// Qt's timers and poll() take an int of milliseconds.
class TimerMilliseconds {
public:
    // A negative duration is 0; one beyond an int is the largest int.
    static int of(std::chrono::milliseconds duration)
    {
        return int(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 0, 2147483647));
    }
};

} // namespace zenquil
