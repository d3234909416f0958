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
        switch (harness) {
        case Harness::Claude:
            return SettingsPersistence::save(settings);
        case Harness::Codex:
            return SettingsPersistence::saveCodexOptions(settings);
        case Harness::Cursor:
            return SettingsPersistence::saveCursorOptions(settings);
        case Harness::OpenCode:
            return SettingsPersistence::saveOpenCodeOptions(settings);
        case Harness::Shell:
            break;
        }
        return false;
    }
};

} // namespace

std::shared_ptr<AgentControlSettingsWriter> AgentControlSettingsWriter::settingsFiles()
{
    return std::make_shared<SettingsFileWriter>();
}

} // namespace zenquil
