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
    // Held around a start that cannot set the child's limit before its program runs
    // (posix_spawn, a detached start): meanwhile the app's soft limit is the one it started
    // with, so the child starts with that. Other threads only notice it when the app holds
    // more descriptors than that limit. Nothing when raise() never ran.
    class SpawnScope {
    public:
        SpawnScope();
        ~SpawnScope();
        SpawnScope(const SpawnScope&) = delete;
        SpawnScope& operator=(const SpawnScope&) = delete;

    private:
        bool active_ = false;
    };
    // Gives this process the soft limit the app started with: for a child between fork and
    // exec, async-signal-safe.
    static void restoreHere();

    // Forgets the limit found, as if raise() never ran.
    static void resetForTesting();
};

} // namespace zenquil
