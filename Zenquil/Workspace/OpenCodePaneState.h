#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// What a pane running OpenCode knows about its server and session while it runs.
struct OpenCodePaneState {
    std::optional<int> port;
    // The password of the pane's server when we generated it. Never persisted, recorded or
    // shown: it only reaches the server's process and the pane's monitor.
    std::optional<QString> serverPassword;
    // The options the running OpenCode was started with, a restore's continue flag included:
    // a restart starts it with them again.
    std::optional<QStringList> launchArgs;
    // The session the monitor bound; a later launch resumes it.
    std::optional<QString> sessionID;
    // The pane was restarted once for a lost port race; cleared when a session binds again.
    bool raceLossRestarted = false;
};

} // namespace zenquil
