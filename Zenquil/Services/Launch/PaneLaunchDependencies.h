#pragma once

#include "Models/Harness.h"
#include "Workspace/AgentControlCredentialRevoker.h"
#include "Workspace/AgentControlLaunchInjection.h"
#include "Workspace/PaneMonitorFactory.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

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
    // The Codex hook events the installed Codex accepts, given the pane's environment, as far
    // as known without waiting; unset: all of them.
    std::function<QStringList(const QStringList& environment)> codexHookEvents;
    // Finds out what codexHookEvents answers for this environment, without blocking; unset:
    // nothing to find out.
    std::function<QCoro::Task<void>(QStringList environment)> probeCodexHookEvents;
    // Whether the tool's program is found by the shell; unset: it is.
    std::function<QCoro::Task<bool>(Harness harness, QString shell)> isInstalled;
    // An interface test run: panes get neither a terminal controller nor a credential.
    bool uiTesting = false;

    // The installed services, the real port allocator, password source, host environment,
    // Codex probe and tool lookup, and the launch arguments of this process.
    static PaneLaunchDependencies standard();
};

} // namespace zenquil
