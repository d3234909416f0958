#pragma once

#include "Workspace/AgentControlLaunchInjection.h"

#include <QString>

#include <memory>
#include <optional>

namespace zenquil {

class AgentControlService;
class InvariantReporter;
class TracingService;

// Gives each launched agent its way to Agent Control: strips what an earlier launch added,
// registers a fresh credential for the pane, puts the token (and, for Cursor, the endpoint)
// at the end of the environment and lets the tool's adapter point the agent at the endpoint.
// Without injection the pane's credential is withdrawn instead. A failure refuses Claude
// Code, Codex and OpenCode panes; a Cursor pane then starts without Agent Control. The token
// goes into the environment entry only, never into a span, an invariant or a message.
// GUI thread only.
class AgentControlHarnessInjection final : public AgentControlLaunchInjection {
public:
    // Where the bridge program may be: "Contents/Helpers/ZenquilMCPBridge" under the bundle
    // folder, else "ZenquilMCPBridge" in the executable's folder. Absent folders are skipped.
    struct BridgeSearch {
        std::optional<QString> bundleDirectory;
        std::optional<QString> executableDirectory;

        // The running application's own folder for both.
        static BridgeSearch application();
    };

    AgentControlHarnessInjection(std::weak_ptr<AgentControlService> service, BridgeSearch bridgeSearch,
                                 TracingService& tracing, InvariantReporter& invariants);

    Outcome prepare(const Request& request) override;
    QStringList removingControlArguments(const QStringList& command, Harness harness) const override;
    void removeCursorPluginDirectory(const std::optional<QString>& directory) override;

    // The first executable bridge of the search, or nothing.
    std::optional<QString> findBridge() const;

private:
    void recordPreparation(const Request& request, const QString& result, std::optional<bool> approveMCPs,
                           const std::optional<QString>& error);

    std::weak_ptr<AgentControlService> service_;
    BridgeSearch bridgeSearch_;
    TracingService& tracing_;
    InvariantReporter& invariants_;
};

} // namespace zenquil
