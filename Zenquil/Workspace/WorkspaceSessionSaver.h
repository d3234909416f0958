#pragma once

namespace zenquil {

class AppState;

// Writes the whole session file from the workspace. Callers that changed tabs, panes or
// notifications call it right after the change. Never reports a failure. GUI thread.
class WorkspaceSessionSaver {
public:
    virtual ~WorkspaceSessionSaver() = default;
    virtual void save(const AppState& appState) = 0;
    // For a change that comes too often to be written each time, a bell's notification entry:
    // it may wait a short while for the changes after it; a save meanwhile or the quit writes
    // it sooner. Without a writer of its own, a save.
    virtual void saveSoon(const AppState& appState) { save(appState); }
};

} // namespace zenquil
