#include "AgentControl/Router/AgentControlSettingsWriter.h"

#include "Models/HarnessFacts.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsWriter.h"
#include "Workspace/WorkspaceServices.h"

namespace zenquil {

namespace {

// The tools set the properties; the one settings writer writes the file at once, so the
// tool can answer with the outcome (and the end of the turn has nothing left to write).
class SettingsFileWriter final : public AgentControlSettingsWriter {
public:
    bool saveProfiles(AppSettings& settings) override { return write(SettingsPersistence::profilesFile, settings); }
    bool saveStatusLine(AppSettings& settings) override { return write(SettingsPersistence::statusLineFile, settings); }
    bool saveActiveTools(AppSettings& settings) override
    {
        return write(SettingsPersistence::activeToolsFile, settings);
    }
    bool saveOptionCatalog(AppSettings& settings, Harness harness) override
    {
        const char* fileName = HarnessFacts::of(harness).optionsFile;
        return fileName && write(fileName, settings);
    }

private:
    static bool write(const char* fileName, AppSettings& settings)
    {
        return WorkspaceServices::settingsWriter()->writeNow(QString::fromUtf8(fileName), settings);
    }
};

} // namespace

std::shared_ptr<AgentControlSettingsWriter> AgentControlSettingsWriter::settingsFiles()
{
    return std::make_shared<SettingsFileWriter>();
}

} // namespace zenquil
