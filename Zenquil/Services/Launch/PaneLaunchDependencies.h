#pragma once

#include "Workspace/AgentControlCredentialRevoker.h"
#include "Workspace/AgentControlLaunchInjection.h"
#include "Workspace/PaneMonitorFactory.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

// Everything a pane launch reaches outside itself, so tests can replace any of it.
struct PaneLaunchDependencies {
    std::shared_ptr<PaneMonitorFactory> monitors;
    std::shared_ptr<AgentControlLaunchInjection> agentControl;
    std::shared_ptr<AgentControlCredentialRevoker> credentials;
    // A free loopback port within the time-out (seconds), or nothing.
    std::function<std::optional<int>(double timeoutSeconds)> allocatePort;
    std::function<QString()> generateServerPassword;
    // The application's own environment as "NAME=value" entries; panes start from it without
    // its "__CF" variables.
    std::function<QStringList()> applicationEnvironment;
    // The Codex hook events the installed Codex accepts, given the pane's environment; unset:
    // all of them.
    std::function<QStringList(const QStringList& environment)> codexHookEvents;
    // An interface test run: panes get neither a terminal controller nor a credential.
    bool uiTesting = false;

    // The installed services, the real port allocator, password source and host environment,
    // and the launch arguments of this process.
    static PaneLaunchDependencies standard();
};

} // namespace zenquil
