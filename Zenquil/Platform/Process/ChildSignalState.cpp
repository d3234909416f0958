/*
 * Prepares spawn attributes so that a child begins with default signal handling and nothing
 * blocked.
 */
#include "Platform/Process/ChildSignalState.h"

#include <csignal>
#include <cstring>

namespace zenquil {

void ChildSignalState::resetIn(posix_spawnattr_t& attributes)
{
    // Every bit: sigaddset refuses the internal signals as well.
    sigset_t every;
    std::memset(&every, 0xff, sizeof every);
    sigset_t none;
    sigemptyset(&none);
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    // posix_spawn ignores the two sets unless these flags are on.
    posix_spawnattr_setflags(&attributes, short(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setsigmask(&attributes, &none);
}

} // namespace zenquil
