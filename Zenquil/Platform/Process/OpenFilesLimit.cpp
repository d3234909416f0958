#include "Platform/Process/OpenFilesLimit.h"

#include <sys/resource.h>

#include <atomic>
#include <mutex>

namespace zenquil {

namespace {

// The soft limit found at start; RLIM_INFINITY until raise() changed it. Set once, read from
// any thread and from children after fork, so a lock-free atomic.
std::atomic<rlim_t> startSoftLimit{RLIM_INFINITY};
std::atomic<bool> raised{false};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

// Starts in flight on any thread; the first lowers the limit, the last lifts it again.
std::mutex spawnLock;
int spawning = 0;
rlim_t liftedSoftLimit = RLIM_INFINITY;

} // namespace

bool OpenFilesLimit::raise()
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    const rlim_t found = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (!raised.load()) {
        startSoftLimit.store(found);
        raised.store(true);
    }
    return true;
}

void OpenFilesLimit::resetForTesting()
{
    raised.store(false);
    startSoftLimit.store(RLIM_INFINITY);
}

OpenFilesLimit::SpawnScope::SpawnScope()
{
    if (!raised.load())
        return;
    const std::lock_guard guard(spawnLock);
    active_ = true;
    if (spawning++ > 0)
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    liftedSoftLimit = limit.rlim_cur;
    limit.rlim_cur = startSoftLimit.load();
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        liftedSoftLimit = RLIM_INFINITY;
}

OpenFilesLimit::SpawnScope::~SpawnScope()
{
    if (!active_)
        return;
    const std::lock_guard guard(spawnLock);
    if (--spawning > 0 || liftedSoftLimit == RLIM_INFINITY)
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = liftedSoftLimit;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    liftedSoftLimit = RLIM_INFINITY;
}

void OpenFilesLimit::restoreHere()
{
    if (!raised.load())
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = startSoftLimit.load();
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace zenquil
