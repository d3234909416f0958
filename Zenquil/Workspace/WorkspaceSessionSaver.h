#pragma once

namespace zenquil {

class AppState;

// Writes the whole session file from the workspace. Callers that changed tabs, panes or
// notifications call it right after the change. Never reports a failure. GUI thread.
class WorkspaceSessionSaver {
public:
    virtual ~WorkspaceSessionSaver() = default;
    virtual void save(const AppState& appState) = 0;
};

} // namespace zenquil
