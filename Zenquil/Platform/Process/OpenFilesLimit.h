#pragma once

#include <sys/types.h>

namespace zenquil {

// The app holds many descriptors at once (ptys, Agent Control connections, watches, pipes), so
// at start it raises its soft open-files limit to the hard one. The programs it starts get the
// soft limit the app was started with back: some of them still use select(), or close every
// descriptor up to the limit.
class OpenFilesLimit {
public:
    OpenFilesLimit() = delete;

    // Raises the soft limit to the hard limit, remembering the one found first. False when the
    // limit could not be read or raised.
    static bool raise();
    // Gives a child just started the soft limit the app started with. Nothing when raise()
    // never ran, or the limit it found is still in force.
    static void restoreIn(pid_t child);
    // The same in a child between fork and exec: async-signal-safe.
    static void restoreHere();

    // Forgets the limit found, as if raise() never ran.
    static void resetForTesting();
};

} // namespace zenquil
