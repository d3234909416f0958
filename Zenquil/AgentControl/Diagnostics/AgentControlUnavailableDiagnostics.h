#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouting.h"

namespace zenquil {

// The diagnostics side of a build that has none yet: it lists nothing and refuses every
// read and tool call the way the diagnostics side refuses what it does not know.
class AgentControlUnavailableDiagnostics final : public AgentControlDiagnosticsRouting {
public:
    QList<MCPResource> resources() const override { return {}; }
    QList<AgentControlToolDefinition> tools() const override { return {}; }
    QCoro::Task<QString> read(AgentControlResourceURI uri, AgentControlSource source,
                              std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                              CancelToken cancel) override;
    QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken cancel) override;
};

} // namespace zenquil
