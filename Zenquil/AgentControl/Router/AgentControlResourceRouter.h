#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouting.h"
#include "AgentControl/Router/AgentControlMutationRouter.h"
#include "AgentControl/Router/AgentControlResourceURI.h"
#include "AgentControl/Service/AgentControlRouter.h"
#include "AgentControl/Snapshots/AgentControlSnapshotBuilder.h"

#include <memory>

namespace zenquil {

class AgentControlSettingsWriter;
class AppSettings;
class AppState;
class TracingService;

// What every Agent Control session answers through. Reads parse the "zenquil" URI, apply the
// caller's scope and serve the snapshot documents, leaving the diagnostics URIs to the
// diagnostics side; each read records one "agent_control.resource.read" span. Tool calls go
// to the mutation router when their name is a mutation tool, else to the diagnostics side.
// Holds nothing but its references and the two sub-routers; GUI thread only.
class AgentControlResourceRouter final : public AgentControlRouter {
public:
    // With no diagnostics side: it lists nothing and refuses its names.
    AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                               std::shared_ptr<AgentControlSettingsWriter> settingsWriter, TracingService& tracing);
    AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                               std::shared_ptr<AgentControlSettingsWriter> settingsWriter, TracingService& tracing,
                               std::unique_ptr<AgentControlDiagnosticsRouting> diagnostics);
    ~AgentControlResourceRouter() override;

    // The application's router: its settings files, trace service, diagnostics router and
    // the New Pane sheet's pane launcher.
    static std::shared_ptr<AgentControlRouter> make(AppState& appState, AppSettings& appSettings);

    // The five fixed resources, then the diagnostics side's. The same for every caller.
    QList<MCPResource> resources() const override;
    // Tab, pane, profile and pane status by id.
    QList<MCPResourceTemplate> resourceTemplates() const override;
    QList<AgentControlToolDefinition> tools() const override;

    // A resource outside the caller's scope is answered exactly as a missing one. A malformed
    // query on a diagnostics URI fails before anything else, without a span; a cancelled read
    // leaves with Cancelled, without a span.
    QCoro::Task<QString> read(QString uri, AgentControlSource source, CancelToken cancel) override;
    QCoro::Task<MCPToolCallResult> callTool(QString name, std::optional<QJsonObject> arguments,
                                            AgentControlSource source, CancelToken cancel) override;

    QList<std::shared_ptr<Tab>> visibleTabs(const AgentControlSource& source) const;
    std::shared_ptr<Pane> visiblePane(const QUuid& id, const AgentControlSource& source) const;
    QList<Profile> visibleProfiles(const AgentControlSource& source) const;

    const AgentControlSnapshotBuilder& snapshots() const { return snapshots_; }
    AgentControlMutationRouter& mutationRouter() { return mutations_; }
    AgentControlDiagnosticsRouting& diagnosticsRouter() { return *diagnostics_; }

private:
    struct DocumentTexts;
    // The document of a non-diagnostics resource.
    QString document(const AgentControlResourceURI& uri, const AgentControlSource& source) const;
    void recordRead(const AgentControlSource& source, const QString& kind, const char* result) const;

    TracingService& tracing_;
    AgentControlSnapshotBuilder snapshots_;
    std::unique_ptr<AgentControlDiagnosticsRouting> diagnostics_;
    AgentControlMutationRouter mutations_;
    std::unique_ptr<DocumentTexts> texts_;
};

} // namespace zenquil
