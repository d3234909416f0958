/*
 * Decides after loading whether migrated layouts must be saved again, and leaves the writing to
 * the given persistence object.
 */
#include "Models/StatusLinePersistence.h"

#include <algorithm>

namespace zenquil {

StatusLinePersistence::~StatusLinePersistence() = default;

bool StatusLinePersistence::writeBackIfMigrated(const StatusLineConfig& loaded, StatusLinePersistence& persistence)
{
    if (!loaded.needsPersistenceMigration)
        return true;
    return persistence.saveStatusLine();
}

bool StatusLinePersistence::writeBackIfMigrated(const QList<Profile>& loaded, StatusLinePersistence& persistence)
{
    // One flagged profile is enough, as saveProfiles() covers them all; profiles without their own
    // layout are passed over.
    const bool migrated = std::any_of(loaded.begin(), loaded.end(), [](const Profile& p) {
        return p.statusLineConfig && p.statusLineConfig->needsPersistenceMigration;
    });
    if (!migrated)
        return true;
    return persistence.saveProfiles();
}

} // namespace zenquil
