#pragma once

#include <spawn.h>

namespace zenquil {

// A child started with posix_spawn takes nothing of this process's signal state: every
// signal at its default disposition and an empty mask. The set of "every signal" is built
// by hand, since glibc's sigfillset leaves out its two internal signals (32 and 33), and its
// posix_spawn then starts the child with those ignored, which survives the exec.
class ChildSignalState {
public:
    ChildSignalState() = delete;

    // Adds POSIX_SPAWN_SETSIGDEF and POSIX_SPAWN_SETSIGMASK to the flags already set.
    static void resetIn(posix_spawnattr_t& attributes);
};

} // namespace zenquil
