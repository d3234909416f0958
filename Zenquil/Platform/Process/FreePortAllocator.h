#pragma once

#include <optional>

namespace zenquil {

// A local TCP port that was free a moment ago. Nothing reserves it against other processes.
class FreePortAllocator {
public:
    // Binding a loopback socket to port 0 is immediate, so the time-out (seconds) only bounds
    // the call as callers expect.
    static std::optional<int> allocate(double timeoutSeconds);
};

} // namespace zenquil
