#pragma once

#include "Models/Profile.h"
#include "Models/StatusLineConfig.h"

#include <QList>

namespace zenquil {

// What the status-line layouts need from the settings files: writing layouts that reading
// migrated back in their current form. The settings-file layer implements it for the
// application's settings object.
class StatusLinePersistence {
public:
    virtual ~StatusLinePersistence();

    // Encodes the global layout and writes it atomically to "statusline-settings.json". After a
    // successful write, when the stored layout is marked for migration, it calls
    // markPersistenceMigrationHandled() on the stored setting (an observable change). False when
    // encoding or writing fails; the setting then keeps its flag.
    virtual bool saveStatusLine() = 0;
    // Writes every profile, each with its own layout, atomically to the profiles file. After a
    // successful write it clears the migration flags of the stored layouts. False when the write
    // fails; the flags then stay as they are.
    virtual bool saveProfiles() = 0;

    // After the global layout was loaded: writes it back at once when reading migrated it.
    // False only when a needed write failed.
    static bool writeBackIfMigrated(const StatusLineConfig& loaded, StatusLinePersistence& persistence);
    // After the profiles were loaded: writes the profiles file back once when any profile's
    // own layout was migrated. False only when a needed write failed.
    static bool writeBackIfMigrated(const QList<Profile>& loaded, StatusLinePersistence& persistence);
};

} // namespace zenquil
