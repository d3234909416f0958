#pragma once

#include "Platform/Process/HarnessDetector.h"

#include <chrono>

namespace zenquil {

// Tool detection that always ends: each probe that has not answered within the limit counts
// as "not installed". The late probe runs on and its answer is dropped, so a shell that hangs
// in its start-up files never holds up the caller.
class BoundedHarnessProbe {
public:
    // The process probe's own time-out.
    static std::chrono::milliseconds defaultLimit() { return HarnessDetector::ProbeLimits().timeout; }

    // `probe` bounded by `limit`; the process probe when `probe` is empty.
    static HarnessDetector::ProbeRunner wrap(HarnessDetector::ProbeRunner probe, std::chrono::milliseconds limit);
};

} // namespace zenquil
