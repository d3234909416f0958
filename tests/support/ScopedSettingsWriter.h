#pragma once

#include "Platform/Settings/SettingsWriter.h"
#include "Workspace/WorkspaceServices.h"

#include <memory>

namespace zenquil {
class AppSettings;
}

namespace zenquil::testing {

// As main.cpp does once the launch has read the files: a settings writer that follows these
// settings, installed for as long as this lives. Declare it after the settings it follows.
class ScopedSettingsWriter {
public:
    explicit ScopedSettingsWriter(AppSettings& settings, SettingsWriter::FileWrite write = {});
    ~ScopedSettingsWriter();
    ScopedSettingsWriter(const ScopedSettingsWriter&) = delete;
    ScopedSettingsWriter& operator=(const ScopedSettingsWriter&) = delete;

    SettingsWriter& writer() const { return *writer_; }
    // Returns once the changes made so far are written: the end of their turn.
    void waitForWrites() const;
    // The same for whichever writer is installed now.
    static void waitForInstalledWriter();

private:
    std::shared_ptr<SettingsWriter> writer_;
    std::unique_ptr<WorkspaceServices::ScopedOverride> override_;
};

} // namespace zenquil::testing
