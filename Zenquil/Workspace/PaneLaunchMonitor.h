#pragma once

#include "Workspace/PaneStatusMonitor.h"

#include <QString>

#include <optional>

namespace zenquil {

// A status-line monitor together with the per-pane files the launch hands to the agent. The
// monitor fixes the paths when it is made; they lie in the private runtime folder.
class PaneLaunchMonitor : public PaneStatusMonitor {
public:
    // Claude Code's settings file, passed after "--settings" (written by start()).
    virtual QString settingsFilePath() const = 0;
    // The Codex hook script that the hooks run, and the record it writes.
    virtual QString codexHookScriptFilePath() const = 0;
    virtual QString codexHookRecordFilePath() const = 0;
    // Writes the Codex hook script and empties the record; failures are the monitor's.
    virtual void writeCodexHookScript() = 0;
    // The hook folder of the pane's Cursor provider; absent when the provider is not Cursor's.
    virtual std::optional<QString> cursorHookDirectoryPath() const = 0;
};

} // namespace zenquil
