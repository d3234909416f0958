#pragma once

#include "AgentControl/MCP/MCPToolCallResult.h"
#include "AgentControl/Router/AgentControlMutationContext.h"
#include "AgentControl/Router/AgentControlMutationTool.h"
#include "AgentControl/Tokens/AgentControlSource.h"
#include "AgentControl/Tools/AgentControlToolDefinition.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace zenquil {

class AgentControlSettingsWriter;
class AppSettings;
class AppState;
class PaneSetupLaunch;
class TracingService;

// The single entry through which agents change the workspace. For every call, on the GUI
// thread: a cancellation check, the tool by exact name, the global-scope rule before the
// arguments are looked at, the argument record, the tool's operation, the session file when
// the tool changed tabs or panes, and its result as JSON text plus structured content.
// Failures are recorded as "agent_control.mutation" spans and leave as MCP errors (or as
// Cancelled); nothing else escapes.
class AgentControlMutationRouter {
public:
    AgentControlMutationRouter(AppState& appState, AppSettings& appSettings,
                               std::shared_ptr<AgentControlSettingsWriter> settingsWriter, TracingService& tracing);
    ~AgentControlMutationRouter();

    // How "panes_create" launches the new pane's tool; without one it refuses to create.
    void setPaneLaunch(std::shared_ptr<PaneSetupLaunch> launch);
    const std::shared_ptr<PaneSetupLaunch>& paneLaunch() const { return context_.paneLaunch(); }
    // git for the worktree steps; absent: the standard runner.
    void setGitOptions(std::optional<GitCommandRunner::Options> options);

    // The nineteen tool names, in listing and dispatch order.
    static const QStringList& mutationNames();
    // Their catalogue definitions; reads no state.
    QList<AgentControlToolDefinition> tools() const;

    QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken cancel = {});

    // The tools that can run in this build, by name (a catalogue name without one is
    // answered as unavailable).
    static const QHash<QString, AgentControlMutationTool>& runnableTools();

private:
    QCoro::Task<MCPToolCallResult> dispatch(const QString& name, const std::optional<QJsonObject>& arguments,
                                            const AgentControlSource& source, const CancelToken& cancel);

    AppState& appState_;
    std::shared_ptr<AgentControlSettingsWriter> settingsWriter_;
    TracingService& tracing_;
    AgentControlMutationContext context_;
};

} // namespace zenquil
