#include "AgentControl/Server/AgentControlLimits.h"

namespace zenquil {

const AgentControlLimits& AgentControlLimits::defaults()
{
    static const AgentControlLimits limits;
    return limits;
}

} // namespace zenquil
