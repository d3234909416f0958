#pragma once

#include "Models/Harness.h"

#include <memory>

namespace zenquil {

class AppSettings;

// Where the mutation tools write the settings they change, each topic to its own file. Every
// call reports whether the write succeeded, so a tool can undo its change in memory.
class AgentControlSettingsWriter {
public:
    virtual ~AgentControlSettingsWriter() = default;

    virtual bool saveProfiles(AppSettings& settings) = 0;
    virtual bool saveStatusLine(AppSettings& settings) = 0;
    virtual bool saveActiveTools(AppSettings& settings) = 0;
    // The tool's option catalogue; false for the shell, which has none.
    virtual bool saveOptionCatalog(AppSettings& settings, Harness harness) = 0;

    // The application's settings files.
    static std::shared_ptr<AgentControlSettingsWriter> settingsFiles();
};

} // namespace zenquil
