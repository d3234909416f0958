#include "Platform/Settings/AppSettingsStatusLinePersistence.h"

#include "Platform/Settings/SettingsPersistence.h"

namespace zenquil {

AppSettingsStatusLinePersistence::AppSettingsStatusLinePersistence(AppSettings& settings)
    : settings_(settings)
{
}

bool AppSettingsStatusLinePersistence::saveStatusLine()
{
    return SettingsPersistence::saveStatusLine(settings_);
}

bool AppSettingsStatusLinePersistence::saveProfiles()
{
    return SettingsPersistence::saveProfiles(settings_);
}

} // namespace zenquil
