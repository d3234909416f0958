#include "AgentControl/Router/AgentControlSettingsWriter.h"

#include "Platform/Settings/SettingsPersistence.h"

namespace zenquil {

namespace {

class SettingsFileWriter final : public AgentControlSettingsWriter {
public:
    bool saveProfiles(AppSettings& settings) override { return SettingsPersistence::saveProfiles(settings); }
    bool saveStatusLine(AppSettings& settings) override { return SettingsPersistence::saveStatusLine(settings); }
    bool saveActiveTools(AppSettings& settings) override { return SettingsPersistence::saveActiveTools(settings); }
    bool saveOptionCatalog(AppSettings& settings, Harness harness) override
    {
        return SettingsPersistence::saveCLIOptions(settings, harness);
    }
};

} // namespace

std::shared_ptr<AgentControlSettingsWriter> AgentControlSettingsWriter::settingsFiles()
{
    return std::make_shared<SettingsFileWriter>();
}

} // namespace zenquil
