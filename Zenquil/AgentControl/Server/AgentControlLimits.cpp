/*
 * Scales the time a client gets to drain a waiting answer with the answer's size, and holds the
 * one set of default limits.
 */
#include "AgentControl/Server/AgentControlLimits.h"

#include <algorithm>
#include <limits>

namespace zenquil {

const AgentControlLimits& AgentControlLimits::defaults()
{
    static const AgentControlLimits limits;
    return limits;
}

std::chrono::milliseconds AgentControlLimits::responseWriteTimeout(qint64 bytes) const
{
    constexpr qint64 kMiB = qint64(1) << 20;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const qint64 perMiB = std::max<qint64>(requestTimeout.count(), 0);
    // Once for the wait itself, and once for each MiB begun.
    const qint64 shares = 1 + (std::max<qint64>(bytes, 0) / kMiB) + (bytes > 0 && bytes % kMiB != 0 ? 1 : 0);
    // Dividing first avoids overflow: at 30 s, 1 byte makes 2 shares (60 s), 1 MiB + 1 byte 3 (90
    // s).
    return std::chrono::milliseconds(perMiB > kMax / shares ? kMax : perMiB * shares);
}

} // namespace zenquil
