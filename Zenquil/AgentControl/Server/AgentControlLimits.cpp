#include "AgentControl/Server/AgentControlLimits.h"

#include <algorithm>
#include <limits>

namespace zenquil {

const AgentControlLimits& AgentControlLimits::defaults()
{
    static const AgentControlLimits limits;
    return limits;
}

std::chrono::milliseconds AgentControlLimits::responseWriteTimeout() const
{
    constexpr qint64 kMiB = 1 << 20;
    const qint64 perIdle = std::max<qint64>(requestHeadTimeout.count(), 0);
    const qint64 idles = 2 + std::max<qint64>(maxResponseBodyBytes, 0) / kMiB;
    // Saturates rather than wrapping for limits set absurdly high.
    const qint64 cap = std::numeric_limits<qint64>::max() / 2;
    const qint64 scaled = perIdle > cap / idles ? cap : perIdle * idles;
    return std::chrono::milliseconds(std::min(cap, std::max<qint64>(requestTimeout.count(), 0) + scaled));
}

} // namespace zenquil
