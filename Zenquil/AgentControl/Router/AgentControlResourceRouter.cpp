/*
 * Answers resource reads and passes tool calls on. A read parses its URI, then gets the text
 * either from the diagnostics side or from document, which takes a snapshot of what the calling
 * source may see and exchanges it for JSON text through a cache kept for that kind. The outcome is
 * traced once the URI has been examined, except when the read is cancelled. Tool calls are split
 * by name between the mutation router and the diagnostics side.
 */
#include "AgentControl/Router/AgentControlResourceRouter.h"

#include "AgentControl/Diagnostics/AgentControlDiagnosticResourceQuery.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Diagnostics/AgentControlUnavailableDiagnostics.h"
#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "AgentControl/Snapshots/SnapshotTextCache.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Launch/LauncherPaneSetupLaunch.h"
#include "Support/UriComponents.h"
#include "Support/Uuid.h"
#include "Workspace/Tab.h"

#include <QStringDecoder>

namespace zenquil {

namespace {

const QString kReadSpan = QStringLiteral("agent_control.resource.read");

// Used both for an ID that does not exist and for one outside the source's scope, so the answer
// does not tell the two apart.
MCPException notFound()
{
    return MCPException(MCPError::invalidParams(QStringLiteral("Zenquil resource not found")));
}

// Not an MCP error: the encoder gave up, which the read reports as its own failure.
struct EncodingFailed : std::exception {
    const char* what() const noexcept override { return "encoding failed"; }
};

// Changes the first character alone and leaves the rest as it is, so "someScope" would become
// "SomeScope".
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

// The text of encoded bytes; empty bytes mean the encoder gave up.
QString decodedDocument(const QByteArray& bytes)
{
    // Tested ahead of the decoding, because empty input decodes to an empty string without an
    // error and would pass for a document.
    if (bytes.isEmpty())
        throw EncodingFailed();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // The decoder does not throw on malformed UTF-8, so the error flag has to be asked for after
    // the conversion. Being an MCPException, this one is traced by read as rejected, whereas
    // EncodingFailed is traced as failed.
    if (decoder.hasError())
        throw MCPException(MCPError::internalError(QStringLiteral("Unable to encode resource")));
    return text;
}

// The snapshot is the lookup key and the lambda supplies its text, so a type used here needs an
// equality comparison and a toJson member.
template <class Snapshot>
QString encodedText(SnapshotTextCache<Snapshot>& cache, Snapshot snapshot)
{
    return cache.text(std::move(snapshot), [](const Snapshot& s) { return decodedDocument(s.toJson()); });
}

// Lists need their own form because QList has no toJson; the element type's static toJson encodes
// the whole list instead.
template <class Snapshot>
QString encodedListText(SnapshotTextCache<QList<Snapshot>>& cache, QList<Snapshot> list)
{
    return cache.text(std::move(list), [](const QList<Snapshot>& l) { return decodedDocument(Snapshot::toJson(l)); });
}

} // namespace

// Reads are mostly repeated polls of unchanged state: each kind of document keeps its last
// few texts, looked up by snapshot equality.
struct AgentControlResourceRouter::DocumentTexts {
    SnapshotTextCache<AgentControlWorkspaceSnapshot> workspace;
    SnapshotTextCache<AgentControlTabSnapshot> tab;
    SnapshotTextCache<AgentControlPaneSnapshot> pane;
    SnapshotTextCache<QList<AgentControlProfileSnapshot>> profiles;
    SnapshotTextCache<AgentControlProfileSnapshot> profile;
    SnapshotTextCache<QList<AgentControlHarnessSnapshot>> harnesses;
    SnapshotTextCache<AgentControlStatusLineSnapshot> statusLines;
    SnapshotTextCache<AgentControlPaneStatusSnapshot> paneStatus;
    SnapshotTextCache<QList<AgentControlNotificationSnapshot>> notifications;
};

// Passes in a stand-alone diagnostics object, so diagnostics_ is set on this path too and the
// calls through it need no null test.
AgentControlResourceRouter::AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                                                       std::shared_ptr<AgentControlSettingsWriter> settingsWriter,
                                                       TracingService& tracing)
    : AgentControlResourceRouter(appState, appSettings, std::move(settingsWriter), tracing,
                                 std::make_unique<AgentControlUnavailableDiagnostics>())
{
}

// The settings writer goes to the mutation router alone; the snapshot builder gets just the two
// state objects it reads from.
AgentControlResourceRouter::AgentControlResourceRouter(AppState& appState, AppSettings& appSettings,
                                                       std::shared_ptr<AgentControlSettingsWriter> settingsWriter,
                                                       TracingService& tracing,
                                                       std::unique_ptr<AgentControlDiagnosticsRouting> diagnostics)
    : tracing_(tracing)
    , snapshots_(appState, appSettings)
    , diagnostics_(std::move(diagnostics))
    , mutations_(appState, appSettings, std::move(settingsWriter), tracing)
    , texts_(std::make_unique<DocumentTexts>())
{
}

// Defined here, where DocumentTexts is complete, because the unique_ptr in texts_ cannot delete an
// incomplete type.
AgentControlResourceRouter::~AgentControlResourceRouter() = default;

// Builds the router with the settings file writer, the shared tracing service and the full
// diagnostics router. The pane launcher is set afterwards, as neither constructor takes one.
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
    // The diagnostics object adds its own entries, so the list depends on which one the router was
    // built with.
    list.append(diagnostics_->resources());
    return list;
}

// These are the four kinds that document looks up by uri.id(). A further kind addressed by ID
// needs an entry here as well to be announced to clients.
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

// Joins the tools of the same two objects between which callTool divides the calls.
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

// Traces who read and how it ended, with the kind of resource but neither the URI nor the
// document's text. The results passed by read are "success", "rejected", "failed" and
// "invalid_uri".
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

// The snapshot is built anew for each read and the cache spares only the encoding, so changed
// state gives an unequal snapshot and hence a new text. Diagnostics kinds must not be passed in.
QString AgentControlResourceRouter::document(const AgentControlResourceURI& uri, const AgentControlSource& source) const
{
    using Case = AgentControlResourceURI::Case;
    DocumentTexts& texts = *texts_;
    switch (uri.kindCase()) {
    case Case::Workspace:
        return encodedText(texts.workspace, snapshots_.workspaceSnapshot(source));
    case Case::Tab:
        // Searching the visible tabs instead of all tabs applies the source's scope before the ID
        // is compared.
        for (const std::shared_ptr<Tab>& tab : visibleTabs(source)) {
            if (tab->id() == uri.id())
                return encodedText(texts.tab, snapshots_.tabSnapshot(*tab, source));
        }
        throw notFound();
    case Case::Pane:
        if (const std::shared_ptr<Pane> pane = visiblePane(uri.id(), source))
            return encodedText(texts.pane, snapshots_.paneSnapshot(*pane));
        throw notFound();
    case Case::Profiles:
        return encodedListText(texts.profiles, snapshots_.profileSnapshots(source));
    case Case::Profile:
        for (const Profile& profile : visibleProfiles(source)) {
            if (profile.id == uri.id())
                return encodedText(texts.profile, AgentControlSnapshotBuilder::profileSnapshot(profile));
        }
        throw notFound();
    case Case::Harnesses:
        // The harness snapshots take no source and so cannot be narrowed to one, which leaves this
        // test as the scope check for them. Unlike a hidden tab or pane, the refusal names the
        // current scope.
        if (source.scope != AgentControlScope::Global) {
            throw MCPException(MCPError::invalidRequest(
                QStringLiteral("Global scope is required for harness catalogs; current scope is ")
                + capitalised(agentControlScopeRawValue(source.scope))));
        }
        return encodedListText(texts.harnesses, snapshots_.harnessSnapshots());
    case Case::StatusLines:
        return encodedText(texts.statusLines, snapshots_.statusLineSnapshot(source));
    case Case::PaneStatus:
        if (const std::shared_ptr<Pane> pane = visiblePane(uri.id(), source))
            return encodedText(texts.paneStatus, snapshots_.paneStatusSnapshot(*pane));
        throw notFound();
    case Case::Notifications:
        return encodedListText(texts.notifications, snapshots_.notificationSnapshots(source));
    // Named one by one instead of under a default, so that a compiler's switch warnings can point
    // out a new kind that is not handled.
    case Case::DiagnosticSummary:
    case Case::DiagnosticTraces:
    case Case::DiagnosticInvariants:
    case Case::DiagnosticLogs:
        break;
    }
    // Reached only if a caller skips the isDiagnostic test that read makes; a throw here would be
    // traced as failed.
    throw std::logic_error("diagnostics documents come from the diagnostics side");
}

// The parameters are values because a coroutine can suspend and resume after the caller's own
// objects are gone.
QCoro::Task<QString> AgentControlResourceRouter::read(QString uriText, AgentControlSource source, CancelToken cancel)
{
    // Sits outside the try block, so a read cancelled before it starts leaves no trace record.
    cancel.throwIfCancelled();

    // A bad query on any "diagnostics" host fails here, before the URI itself is looked at.
    std::optional<AgentControlDiagnosticResourceQuery> resourceQuery;
    // The split result is tested before host() is called on it. The query is also built outside
    // the try block, so an exception from its constructor leaves without a trace record.
    if (const std::optional<UriComponents> parts = UriComponents::split(uriText);
        parts && parts->host() == u"diagnostics")
        resourceQuery = AgentControlDiagnosticResourceQuery(parts->queryItems());

    const std::optional<AgentControlResourceURI> uri = AgentControlResourceURI::fromRawValue(uriText);
    if (!uri) {
        // There is no kind without a parsed URI, hence the fixed word. The record is made here
        // because this exit comes ahead of the try block and its handlers.
        recordRead(source, QStringLiteral("unknown"), "invalid_uri");
        throw MCPException(MCPError::invalidParams(QStringLiteral("Unknown Zenquil resource")));
    }
    const QString kind = uri->kind();

    try {
        QString text;
        if (uri->isDiagnostic()) {
            // A diagnostics read can suspend at this point, while document runs to its end in one
            // go.
            text = co_await diagnostics_->read(*uri, source, resourceQuery, cancel);
        } else {
            text = document(*uri, source);
        }
        // An answer nobody waits for any more is not a success.
        cancel.throwIfCancelled();
        recordRead(source, kind, "success");
        co_return text;
    } catch (const Cancelled&) {
        // Caught ahead of the last handler, which would turn a cancellation into an internal
        // error. It goes on to the caller untraced.
        throw Cancelled();
    } catch (const MCPException&) {
        // Errors such as notFound or the scope refusal already carry a message meant for the
        // client, so they pass through unchanged.
        recordRead(source, kind, "rejected");
        throw;
    } catch (...) {
        // Anything else, EncodingFailed included, is replaced by one general message, so the
        // original text does not reach the client.
        recordRead(source, kind, "failed");
        throw MCPException(MCPError::internalError(QStringLiteral("Unable to read Zenquil resource")));
    }
}

QCoro::Task<MCPToolCallResult> AgentControlResourceRouter::callTool(QString name, std::optional<QJsonObject> arguments,
                                                                    AgentControlSource source, CancelToken cancel)
{
    // The name alone decides. One that is not a mutation goes to the diagnostics side, so an
    // unknown name ends up there too.
    if (AgentControlMutationRouter::mutationNames().contains(name))
        co_return co_await mutations_.callTool(std::move(name), std::move(arguments), std::move(source),
                                               std::move(cancel));
    co_return co_await diagnostics_->callTool(std::move(name), std::move(arguments), std::move(source),
                                              std::move(cancel));
}

} // namespace zenquil
