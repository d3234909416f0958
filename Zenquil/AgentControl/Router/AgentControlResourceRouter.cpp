#include "AgentControl/Router/AgentControlResourceRouter.h"

#include "AgentControl/Diagnostics/AgentControlDiagnosticResourceQuery.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Diagnostics/AgentControlUnavailableDiagnostics.h"
#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Launch/LauncherPaneSetupLaunch.h"
#include "Support/UriComponents.h"
#include "Support/Uuid.h"
#include "Workspace/Tab.h"

#include <QStringDecoder>

namespace zenquil {

namespace {

const QString kReadSpan = QStringLiteral("agent_control.resource.read");

MCPException notFound()
{
    return MCPException(MCPError::invalidParams(QStringLiteral("Zenquil resource not found")));
}

// Not an MCP error: the encoder gave up, which the read reports as its own failure.
struct EncodingFailed : std::exception {
    const char* what() const noexcept override { return "encoding failed"; }
};

QString capitalised(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

MCPResource jsonResource(const char* uri, const char* name, const char* description)
{
    return {QString::fromLatin1(uri), QString::fromLatin1(name), QString::fromLatin1(description),
            QStringLiteral("application/json")};
}

MCPResourceTemplate jsonTemplate(const char* uriTemplate, const char* name, const char* description)
{
    return {QString::fromLatin1(uriTemplate), QString::fromLatin1(name), QString::fromLatin1(description),
            QStringLiteral("application/json")};
}

} // namespace

AgentControlResourceRouter::AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                                                       std::shared_ptr<AgentControlSettingsWriter> settingsWriter,
                                                       TracingService& tracing)
    : AgentControlResourceRouter(appState, appSettings, std::move(settingsWriter), tracing,
                                 std::make_unique<AgentControlUnavailableDiagnostics>())
{
}

AgentControlResourceRouter::AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                                                       std::shared_ptr<AgentControlSettingsWriter> settingsWriter,
                                                       TracingService& tracing,
                                                       std::unique_ptr<AgentControlDiagnosticsRouting> diagnostics)
    : tracing_(tracing)
    , snapshots_(appState, appSettings)
    , diagnostics_(std::move(diagnostics))
    , mutations_(appState, appSettings, std::move(settingsWriter), tracing)
{
}

AgentControlResourceRouter::~AgentControlResourceRouter() = default;

std::shared_ptr<AgentControlRouter> AgentControlResourceRouter::make(AppState& appState, AppSettings& appSettings)
{
    auto router = std::make_shared<AgentControlResourceRouter>(
        appState, appSettings, AgentControlSettingsWriter::settingsFiles(), TracingService::shared(),
        std::make_unique<AgentControlDiagnosticsRouter>(appState, appSettings));
    // Agent-created panes launch exactly like panes made from the New Pane sheet.
    router->mutationRouter().setPaneLaunch(std::make_shared<LauncherPaneSetupLaunch>());
    return router;
}

QList<MCPResource> AgentControlResourceRouter::resources() const
{
    QList<MCPResource> list = {
        jsonResource("zenquil://workspace", "Zenquil workspace",
                     "The scoped tabs, panes, active IDs, and activity state."),
        jsonResource("zenquil://profiles", "Zenquil profiles", "Read-only profiles with environment values redacted."),
        jsonResource("zenquil://harnesses", "Zenquil harnesses",
                     "Read-only harness and CLI option catalogs. Global scope required."),
        jsonResource("zenquil://status-lines", "Zenquil status lines",
                     "Status-line configuration and scoped current status data."),
        jsonResource("zenquil://notifications", "Zenquil notifications", "Scoped pane notifications."),
    };
    list.append(diagnostics_->resources());
    return list;
}

QList<MCPResourceTemplate> AgentControlResourceRouter::resourceTemplates() const
{
    return {
        jsonTemplate("zenquil://tabs/{tabID}", "Zenquil tab", "A scoped tab snapshot addressed by stable tab ID."),
        jsonTemplate("zenquil://panes/{paneID}", "Zenquil pane", "A scoped pane snapshot addressed by stable pane ID."),
        jsonTemplate("zenquil://profiles/{profileID}", "Zenquil profile",
                     "A read-only profile addressed by stable profile ID."),
        jsonTemplate("zenquil://status-lines/pane/{paneID}", "Zenquil pane status",
                     "Current structured status data for a visible pane."),
    };
}

QList<AgentControlToolDefinition> AgentControlResourceRouter::tools() const
{
    QList<AgentControlToolDefinition> list = diagnostics_->tools();
    list.append(mutations_.tools());
    return list;
}

QList<std::shared_ptr<Tab>> AgentControlResourceRouter::visibleTabs(const AgentControlSource& source) const
{
    return snapshots_.filters().visibleTabs(source);
}

std::shared_ptr<Pane> AgentControlResourceRouter::visiblePane(const QUuid& id, const AgentControlSource& source) const
{
    return snapshots_.filters().visiblePane(id, source);
}

QList<Profile> AgentControlResourceRouter::visibleProfiles(const AgentControlSource& source) const
{
    return snapshots_.filters().visibleProfiles(source);
}

void AgentControlResourceRouter::recordRead(const AgentControlSource& source, const QString& kind,
                                            const char* result) const
{
    tracing_.record(kReadSpan, {
                                   {QStringLiteral("pane.id"), Uuid::format(source.paneID)},
                                   {QStringLiteral("pane.name"), source.paneName},
                                   {QStringLiteral("tab.id"), Uuid::format(source.tabID)},
                                   {QStringLiteral("tab.name"), source.tabName},
                                   {QStringLiteral("scope"), agentControlScopeRawValue(source.scope)},
                                   {QStringLiteral("resource.kind"), kind},
                                   {QStringLiteral("result"), QString::fromLatin1(result)},
                               });
}

QByteArray AgentControlResourceRouter::document(const AgentControlResourceURI& uri,
                                                const AgentControlSource& source) const
{
    using Case = AgentControlResourceURI::Case;
    switch (uri.kindCase()) {
    case Case::Workspace:
        return snapshots_.workspaceSnapshot(source).toJson();
    case Case::Tab:
        for (const std::shared_ptr<Tab>& tab : visibleTabs(source)) {
            if (tab->id() == uri.id())
                return snapshots_.tabSnapshot(*tab, source).toJson();
        }
        throw notFound();
    case Case::Pane:
        if (const std::shared_ptr<Pane> pane = visiblePane(uri.id(), source))
            return snapshots_.paneSnapshot(*pane).toJson();
        throw notFound();
    case Case::Profiles:
        return AgentControlProfileSnapshot::toJson(snapshots_.profileSnapshots(source));
    case Case::Profile:
        for (const Profile& profile : visibleProfiles(source)) {
            if (profile.id == uri.id())
                return AgentControlSnapshotBuilder::profileSnapshot(profile).toJson();
        }
        throw notFound();
    case Case::Harnesses:
        if (source.scope != AgentControlScope::Global) {
            throw MCPException(MCPError::invalidRequest(
                QStringLiteral("Global scope is required for harness catalogs; current scope is ")
                + capitalised(agentControlScopeRawValue(source.scope))));
        }
        return AgentControlHarnessSnapshot::toJson(snapshots_.harnessSnapshots());
    case Case::StatusLines:
        return snapshots_.statusLineSnapshot(source).toJson();
    case Case::PaneStatus:
        if (const std::shared_ptr<Pane> pane = visiblePane(uri.id(), source))
            return snapshots_.paneStatusSnapshot(*pane).toJson();
        throw notFound();
    case Case::Notifications:
        return AgentControlNotificationSnapshot::toJson(snapshots_.notificationSnapshots(source));
    case Case::DiagnosticSummary:
    case Case::DiagnosticTraces:
    case Case::DiagnosticInvariants:
    case Case::DiagnosticLogs:
        break;
    }
    throw std::logic_error("diagnostics documents come from the diagnostics side");
}

QCoro::Task<QString> AgentControlResourceRouter::read(QString uriText, AgentControlSource source, CancelToken cancel)
{
    cancel.throwIfCancelled();

    // A bad query on any "diagnostics" host fails here, before the URI itself is looked at.
    std::optional<AgentControlDiagnosticResourceQuery> resourceQuery;
    if (const std::optional<UriComponents> parts = UriComponents::split(uriText);
        parts && parts->host() == u"diagnostics")
        resourceQuery = AgentControlDiagnosticResourceQuery(parts->queryItems());

    const std::optional<AgentControlResourceURI> uri = AgentControlResourceURI::fromRawValue(uriText);
    if (!uri) {
        recordRead(source, QStringLiteral("unknown"), "invalid_uri");
        throw MCPException(MCPError::invalidParams(QStringLiteral("Unknown Zenquil resource")));
    }
    const QString kind = uri->kind();

    try {
        QString text;
        if (uri->isDiagnostic()) {
            text = co_await diagnostics_->read(*uri, source, resourceQuery, cancel);
        } else {
            const QByteArray bytes = document(*uri, source);
            if (bytes.isEmpty())
                throw EncodingFailed();
            QStringDecoder decoder(QStringDecoder::Utf8);
            text = decoder(bytes);
            if (decoder.hasError())
                throw MCPException(MCPError::internalError(QStringLiteral("Unable to encode resource")));
        }
        // An answer nobody waits for any more is not a success.
        cancel.throwIfCancelled();
        recordRead(source, kind, "success");
        co_return text;
    } catch (const Cancelled&) {
        throw Cancelled();
    } catch (const MCPException&) {
        recordRead(source, kind, "rejected");
        throw;
    } catch (...) {
        recordRead(source, kind, "failed");
        throw MCPException(MCPError::internalError(QStringLiteral("Unable to read Zenquil resource")));
    }
}

QCoro::Task<MCPToolCallResult> AgentControlResourceRouter::callTool(QString name, std::optional<QJsonObject> arguments,
                                                                    AgentControlSource source, CancelToken cancel)
{
    if (AgentControlMutationRouter::mutationNames().contains(name))
        co_return co_await mutations_.callTool(std::move(name), std::move(arguments), std::move(source),
                                               std::move(cancel));
    co_return co_await diagnostics_->callTool(std::move(name), std::move(arguments), std::move(source),
                                              std::move(cancel));
}

} // namespace zenquil
