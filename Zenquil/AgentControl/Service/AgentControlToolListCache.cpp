/*
 * Keeps one encoded tool list per router and finds it by the router's identity, with a linear
 * search.
 */
#include "AgentControl/Service/AgentControlToolListCache.h"

namespace zenquil {

bool AgentControlToolListCache::isRouter(const Entry& entry, const std::shared_ptr<AgentControlRouter>& router)
{
    // Two pointers are the same router when neither owner orders before the other. This compares
    // control blocks, so it works without locking the weak pointer, even an expired one.
    return !entry.router.owner_before(router) && !router.owner_before(entry.router);
}

std::optional<QByteArray> AgentControlToolListCache::find(const std::shared_ptr<AgentControlRouter>& router) const
{
    for (const Entry& entry : entries_) {
        if (isRouter(entry, router))
            return entry.encoded;
    }
    return std::nullopt;
}

void AgentControlToolListCache::store(const std::shared_ptr<AgentControlRouter>& router, QByteArray encoded)
{
    // Removing before appending keeps at most one entry per router and clears out the dead ones.
    entries_.removeIf([&router](const Entry& entry) { return entry.router.expired() || isRouter(entry, router); });
    entries_.append({router, std::move(encoded)});
}

} // namespace zenquil
