#pragma once

#include <QString>

#include <optional>

namespace zenquil {

// What a pane running the Cursor agent holds while it runs.
struct CursorPaneState {
    // The Agent Control plugin folder made for this pane; removed when the pane lets it go.
    std::optional<QString> agentControlPluginDirectory;
};

} // namespace zenquil
