/*
 * Keeps one map from session id to the pane that holds it. Claiming tests the map and then writes
 * it, and releasing erases only a matching pair; as no lock joins those steps, the calls have to
 * come from one thread.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeSessionClaims.h"

namespace zenquil {

OpenCodeSessionClaims& OpenCodeSessionClaims::shared()
{
    static OpenCodeSessionClaims claims;
    return claims;
}

bool OpenCodeSessionClaims::claim(const QString& sessionID, const QUuid& paneID)
{
    if (isClaimedByOther(sessionID, paneID))
        return false;
    holders_.insert(sessionID, paneID);
    return true;
}

void OpenCodeSessionClaims::release(const QString& sessionID, const QUuid& paneID)
{
    const auto found = holders_.constFind(sessionID);
    if (found != holders_.constEnd() && found.value() == paneID)
        holders_.erase(found);
}

bool OpenCodeSessionClaims::isClaimedByOther(const QString& sessionID, const QUuid& paneID) const
{
    const auto found = holders_.constFind(sessionID);
    return found != holders_.constEnd() && found.value() != paneID;
}

} // namespace zenquil
