// The diagnostics router's tools, resources, query steps, summary and Debug Mode.
#include "AgentControl/Diagnostics/AgentControlDebugModeArguments.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticQuery.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/Snapshots/AgentControlSnapshotBuilder.h"
#include "AgentControl/Tools/AgentControlToolSchema.h"
#include "Models/AppSettings.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsWriter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/BoolText.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"

#include <QSignalBlocker>
#include <QStringDecoder>

#include <chrono>
#include <stdexcept>

namespace zenquil {

namespace {

using Schema = AgentControlToolSchema;

// Answers an agent's diagnostic requests along two routes: callTool goes through dispatch, read
// goes through document, and both meet in traceResult, invariantResult and logResult. Each of
// those resolves the time window and limit, waits for a reader, keeps the newest records, records
// a tracing span and returns the records with their metadata. The caller's AgentControlSource
// travels the whole way, because its scope decides what may be asked for and is written into the
// spans. The summary and the Debug Mode switch run without pausing, and a switch must be persisted
// before the tracing service and the invariant reporter are reconfigured.
const QString kTraceTool = QStringLiteral("diagnostics_query_traces");
const QString kInvariantTool = QStringLiteral("diagnostics_query_invariants");
const QString kLogTool = QStringLiteral("diagnostics_query_logs");
const QString kDebugModeTool = QStringLiteral("debug_set_mode");
const QString kLogsResourceName = QStringLiteral("diagnostics.logs");

// Finished and cancelled queries share this span name; the "result" attribute, "success" or
// "cancelled", tells them apart.
const QString kQuerySpan = QStringLiteral("agent_control.diagnostic.query");
const QString kDeniedSpan = QStringLiteral("agent_control.tool.authorization_denied");
const QString kDebugModeSpan = QStringLiteral("agent_control.debug_mode.changed");

// Used when the arguments themselves are wrong: too large, not a UUID, or naming an unknown tool
// or resource. The sentence is read as Latin-1, so a literal with characters outside ASCII, stored
// as UTF-8, would come out garbled.
MCPException invalidParams(const char* sentence)
{
    return MCPException(MCPError::invalidParams(QString::fromLatin1(sentence)));
}

// Used when the arguments are well formed but point outside the caller's tab or pane, which keeps
// a scope refusal distinct from a malformed argument.
MCPException invalidRequest(const char* sentence)
{
    return MCPException(MCPError::invalidRequest(QString::fromLatin1(sentence)));
}

// The shared window and limit properties after the tool's own.
AgentControlInputSchema querySchema(Schema::Properties properties)
{
    properties.emplace_back(QStringLiteral("sinceEpochMs"),
                            Schema::integer(QStringLiteral("Start of the time window, in epoch milliseconds")));
    properties.emplace_back(QStringLiteral("untilEpochMs"),
                            Schema::integer(QStringLiteral("End of the time window, in epoch milliseconds")));
    // The advertised maximum is the same constant that resolvedQuery passes on as the tool
    // ceiling, so the schema and the enforced limit change together.
    properties.emplace_back(QStringLiteral("limit"),
                            Schema::integer(QStringLiteral("Maximum number of records to return"),
                                            AgentControlDiagnosticsRouter::kToolMaximumLimit));
    // The empty second argument is the list of required names: a query tool may be called with no
    // arguments at all.
    return Schema::inputSchema(std::move(properties), {});
}

// The optional values restrict the items, not the list as a whole; the severities property is the
// one that passes them, while the other lists take free text.
Schema stringList(const char* description, const char* itemDescription, QStringList values = {})
{
    return Schema::array(QString::fromLatin1(description),
                         Schema::string(QString::fromLatin1(itemDescription), std::move(values)));
}

Schema selector(const char* description)
{
    return Schema::string(QString::fromLatin1(description));
}

// The arguments as compact JSON text are bounded before anything reads them; a value of the
// wrong type is the agent's mistake, answered as invalid params with the decoder's sentence.
template <class Record>
Record decodeArguments(const std::optional<QJsonObject>& arguments)
{
    // Absent arguments are treated as an empty object, so they pass through the same decoder and a
    // record with required fields can still refuse them.
    const QJsonObject object = arguments.value_or(QJsonObject());
    // The size is counted in bytes of the written JSON, not in characters or entries. Arguments of
    // exactly kMaximumArgumentBytes still pass; one byte more is refused.
    if (JsonWriter::write(QJsonValue(object)).size() > AgentControlDiagnosticsRouter::kMaximumArgumentBytes)
        throw invalidParams("Diagnostic query arguments are too large");
    JsonDecoder d{QJsonValue(object)};
    Record record = Record::decode(d);
    // The failure is checked after the whole record has been decoded, so a partly filled record
    // never leaves this function.
    if (d.failed())
        throw MCPException(MCPError::invalidParams(d.error()->message()));
    return record;
}

// Merges the two possible origins of the window and limit. Tools pass arguments and no resource
// query, resources the reverse, and one template serves the trace, invariant and log argument
// types because each has the same three optional members.
template <class Arguments>
AgentControlResolvedDiagnosticQuery resolvedQuery(const std::optional<Arguments>& arguments,
                                                  const std::optional<AgentControlDiagnosticResourceQuery>& resourceQuery)
{
    // Taking member pointers lets one rule serve all three fields. An argument that is set wins
    // over the resource query, field by field: with sinceEpochMs given in the arguments and limit
    // only in the resource query, each is taken from where it stands. A zero counts as set, since
    // the optional is tested and not its number.
    const auto pick = [&](std::optional<qint64> Arguments::*fromArguments,
                          std::optional<qint64> AgentControlDiagnosticResourceQuery::*fromQuery) -> std::optional<qint64> {
        if (arguments && (*arguments).*fromArguments)
            return (*arguments).*fromArguments;
        if (resourceQuery)
            return (*resourceQuery).*fromQuery;
        return std::nullopt;
    };
    AgentControlDiagnosticQuery query;
    query.sinceEpochMs = pick(&Arguments::sinceEpochMs, &AgentControlDiagnosticResourceQuery::sinceEpochMs);
    query.untilEpochMs = pick(&Arguments::untilEpochMs, &AgentControlDiagnosticResourceQuery::untilEpochMs);
    query.limit = pick(&Arguments::limit, &AgentControlDiagnosticResourceQuery::limit);
    // The presence of a resource query, not the route the call came by, selects which pair of
    // default and maximum limits applies.
    const bool resource = resourceQuery.has_value();
    // The clock is read here, once per query, so both ends of the window are resolved against the
    // same moment.
    return query.resolved(std::chrono::system_clock::now(),
                          resource ? AgentControlDiagnosticsRouter::kResourceDefaultLimit
                                   : AgentControlDiagnosticsRouter::kToolDefaultLimit,
                          resource ? AgentControlDiagnosticsRouter::kResourceMaximumLimit
                                   : AgentControlDiagnosticsRouter::kToolMaximumLimit);
}

// An absent list and an empty list both become an empty set, which the invariant reader takes as
// "no filter" and not as "match nothing". Duplicates collapse.
QSet<QString> setOf(const std::optional<QStringList>& list)
{
    return list ? QSet<QString>(list->cbegin(), list->cend()) : QSet<QString>();
}

// Keeps the newest `limit` records of the read and describes what was kept.
template <class Record>
AgentControlDiagnosticQueryMetadata keepNewest(DiagnosticFileReadResult<Record>& read,
                                               const AgentControlResolvedDiagnosticQuery& query)
{
    // The count before trimming is kept so that the cut can be detected below. With 130 records
    // and a limit of 100, the first 30 are removed, returnedCount becomes 100 and limitTruncated
    // becomes true. Removing from the front keeps the newest only if the reader delivered its
    // records oldest first.
    const qsizetype returned = read.records.size();
    if (returned > query.limit)
        read.records.remove(0, returned - qsizetype(query.limit));
    AgentControlDiagnosticQueryMetadata metadata;
    metadata.query = query;
    metadata.returnedCount = read.records.size();
    // A reader may already have dropped records to stay within the limit, in which case nothing is
    // removed here; its own flag must therefore be carried over as well.
    metadata.limitTruncated = read.limitTruncated || read.records.size() < returned;
    metadata.sourceTruncated = read.sourceTruncated;
    metadata.malformedLines = read.malformedLines;
    metadata.legacyFiles = AgentControlDiagnosticsRouter::legacyFiles();
    return metadata;
}

// Turns a finished result record into the tool's answer. An empty byte array is the sign of a
// failed encoding, because even a record without content would be written as some JSON text; it is
// raised as an ordinary runtime error and not as a fault in the agent's request.
template <class Record>
MCPToolCallResult toolResult(const Record& record)
{
    const QByteArray json = record.toJson();
    if (json.isEmpty())
        throw std::runtime_error("The diagnostic result could not be encoded as JSON.");
    // JsonWriter writes UTF-8 of QString text; a lone surrogate comes out replaced.
    return MCPToolCallResult::json(json);
}

// A missing key yields an invalid QVariant, whose type is not QString, so absent values and values
// of another type both read "unknown". An empty string is still a string and is returned as it is.
QString infoText(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("unknown");
}

// The case is ignored because an agent may send a UUID in either case, while Uuid::format yields
// one fixed form.
bool sameID(const QString& selector, const QUuid& id)
{
    return selector.compare(Uuid::format(id), Qt::CaseInsensitive) == 0;
}

} // namespace

// The list is the same for every caller, including the logs resource that needs global scope; the
// refusal comes from logResult when that resource is read.
QList<MCPResource> AgentControlDiagnosticsRouter::resources() const
{
    const QString json = QStringLiteral("application/json");
    return {
        {QStringLiteral("zenquil://diagnostics/summary"), QStringLiteral("Zenquil diagnostic summary"),
         QStringLiteral("Scoped app, build, capture, and session diagnostics."), json},
        {QStringLiteral("zenquil://diagnostics/traces"), QStringLiteral("Zenquil traces"),
         QStringLiteral("Recent scoped trace records with metadata, truncation state, and time-window query parameters."),
         json},
        {QStringLiteral("zenquil://diagnostics/invariants"), QStringLiteral("Zenquil invariants"),
         QStringLiteral("Recent scoped invariant occurrences."), json},
        {QStringLiteral("zenquil://diagnostics/logs"), QStringLiteral("Zenquil unified logs"),
         QStringLiteral("Recent bounded unified-log event metadata. Global scope required."), json},
    };
}

// The definitions do not depend on the caller's scope either: a tab or pane caller sees the log
// and Debug Mode tools listed and is turned away by requireGlobal in dispatch. The names come from
// the constants that dispatch compares against, so a tool renamed there stays reachable.
QList<AgentControlToolDefinition> AgentControlDiagnosticsRouter::tools() const
{
    const auto eventNames = [] { return stringList("Exact event names to match", "Exact event name"); };
    return {
        {kTraceTool, QStringLiteral("Query scoped trace records by time, IDs, and event names."),
         querySchema({{QStringLiteral("tabID"), selector("Optional tab UUID")},
                      {QStringLiteral("paneID"), selector("Optional pane UUID")},
                      {QStringLiteral("eventNames"), eventNames()}})},
        {kInvariantTool, QStringLiteral("Query scoped invariant occurrences with bounded context."),
         querySchema({{QStringLiteral("tabID"), selector("Optional tab UUID")},
                      {QStringLiteral("paneID"), selector("Optional pane UUID")},
                      {QStringLiteral("invariantIDs"), stringList("Invariant IDs to match", "Invariant ID")},
                      {QStringLiteral("integrations"), stringList("Integration names to match", "Integration name")},
                      {QStringLiteral("severities"),
                       stringList("Severities to match", "Severity", {QStringLiteral("warning"), QStringLiteral("error")})}})},
        {kLogTool, QStringLiteral("Query Global-scope unified-log event metadata."),
         querySchema({{QStringLiteral("categories"), stringList("Logger categories to match", "Logger category")},
                      {QStringLiteral("levels"), stringList("Log levels to match", "Log level")},
                      {QStringLiteral("eventNames"), eventNames()}})},
        {kDebugModeTool, QStringLiteral("Enable or disable durable trace and invariant capture. Global scope required."),
         Schema::inputSchema({{QStringLiteral("enabled"),
                               Schema::boolean(QStringLiteral("Whether durable trace and invariant capture is enabled"))}},
                             {QStringLiteral("enabled")})},
    };
}

// Wraps dispatch so that a cancelled call leaves a span before the cancellation travels on. Other
// exceptions pass through untouched. The parameters are taken by value because the coroutine may
// be suspended long after the caller's own variables are gone.
QCoro::Task<MCPToolCallResult> AgentControlDiagnosticsRouter::callTool(QString name,
                                                                       std::optional<QJsonObject> arguments,
                                                                       AgentControlSource source, CancelToken cancel)
{
    try {
        // The name and source are copied into dispatch, not moved, because the handler below still
        // needs them for the span.
        co_return co_await dispatch(name, std::move(arguments), source, std::move(cancel));
    } catch (const Cancelled&) {
        recordDiagnosticCancellation(name, source);
    }
    // Reached only after a cancellation was caught, since the try block otherwise returns or
    // throws something else. The caller must still see Cancelled and not a normal answer.
    throw Cancelled();
}

// Picks the tool by name, decodes its arguments into that tool's own type and hands them on with
// no resource query. Decoding happens before the first suspension, so bad arguments are refused
// without any file being read.
QCoro::Task<MCPToolCallResult> AgentControlDiagnosticsRouter::dispatch(QString name,
                                                                       std::optional<QJsonObject> arguments,
                                                                       AgentControlSource source, CancelToken cancel)
{
    if (name == kTraceTool) {
        auto decoded = decodeArguments<AgentControlTraceQueryArguments>(arguments);
        const auto result = co_await traceResult(source, std::move(decoded), std::nullopt, std::move(cancel));
        co_return toolResult(result);
    }
    if (name == kInvariantTool) {
        auto decoded = decodeArguments<AgentControlInvariantQueryArguments>(arguments);
        const auto result = co_await invariantResult(source, std::move(decoded), std::nullopt, std::move(cancel));
        co_return toolResult(result);
    }
    if (name == kLogTool) {
        // Scope is checked before the arguments are decoded, so a caller without global scope gets
        // the scope refusal even when its arguments are malformed, and the denial span carries the
        // tool's name. logResult checks again for the resource route.
        requireGlobal(name, source);
        auto decoded = decodeArguments<AgentControlLogQueryArguments>(arguments);
        const auto result = co_await logResult(source, std::move(decoded), std::nullopt, std::move(cancel));
        co_return toolResult(result);
    }
    if (name == kDebugModeTool) {
        requireGlobal(name, source);
        const auto decoded = decodeArguments<AgentControlDebugModeArguments>(arguments);
        // Switching runs to its end without a suspension point, and the cancel token is not
        // consulted, so a change cannot be abandoned halfway by a cancellation.
        co_return toolResult(setDebugMode(decoded.enabled, source));
    }
    throw invalidParams("Unknown Zenquil diagnostic tool");
}

// Produces the resource as text. document builds the JSON bytes, which are then decoded strictly;
// a cancellation is recorded under "resource.read" whichever resource was asked for.
QCoro::Task<QString> AgentControlDiagnosticsRouter::read(AgentControlResourceURI uri, AgentControlSource source,
                                                         std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                                         CancelToken cancel)
{
    QByteArray bytes;
    try {
        bytes = co_await document(uri, source, std::move(resourceQuery), std::move(cancel));
    } catch (const Cancelled&) {
        recordDiagnosticCancellation(QStringLiteral("resource.read"), source);
        throw Cancelled();
    }
    // Stateless makes an incomplete sequence at the end of the bytes an error; a stateful decoder
    // would hold it back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Naming the type QString matters: decode returns a lazy object, and the conversion to QString
    // is what runs the decoder. hasError would have nothing to report if asked before it.
    const QString text = decoder.decode(bytes);
    // Empty bytes would decode without error into an empty text, so a failed encoding has to be
    // caught by its own test.
    if (bytes.isEmpty() || decoder.hasError())
        throw MCPException(MCPError::internalError(QStringLiteral("Unable to encode diagnostic resource")));
    co_return text;
}

QCoro::Task<QByteArray> AgentControlDiagnosticsRouter::document(
    AgentControlResourceURI uri, AgentControlSource source,
    std::optional<AgentControlDiagnosticResourceQuery> resourceQuery, CancelToken cancel)
{
    switch (uri.kindCase()) {
    case AgentControlResourceURI::Case::DiagnosticSummary:
        // The summary has no records to select, so the resource query and the cancel token play no
        // part in it.
        co_return summary(source).toJson();
    case AgentControlResourceURI::Case::DiagnosticTraces: {
        const auto result = co_await traceResult(source, std::nullopt, std::move(resourceQuery), std::move(cancel));
        co_return result.toJson();
    }
    case AgentControlResourceURI::Case::DiagnosticInvariants: {
        const auto result = co_await invariantResult(source, std::nullopt, std::move(resourceQuery), std::move(cancel));
        co_return result.toJson();
    }
    case AgentControlResourceURI::Case::DiagnosticLogs: {
        const auto result = co_await logResult(source, std::nullopt, std::move(resourceQuery), std::move(cancel));
        co_return result.toJson();
    }
    // A URI of any other kind leaves the switch and ends in the exception below, since this router
    // has no document for it.
    default:
        break;
    }
    throw invalidParams("Not an Zenquil diagnostic resource");
}

QCoro::Task<AgentControlTraceQueryResult>
AgentControlDiagnosticsRouter::traceResult(AgentControlSource source,
                                           std::optional<AgentControlTraceQueryArguments> arguments,
                                           std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                           CancelToken cancel)
{
    // The steps are ordered: the window and the selectors are settled before any reading, the cut
    // comes before the span so that the recorded count is the returned one, and the records are
    // moved out last, after keepNewest has trimmed them in place.
    const AgentControlResolvedDiagnosticQuery query = resolvedQuery(arguments, resourceQuery);
    const std::optional<QString> tabID = arguments ? arguments->tabID : std::nullopt;
    const std::optional<QString> paneID = arguments ? arguments->paneID : std::nullopt;
    // A resource read has no arguments and thus no selectors, so this passes; the caller's scope
    // still reaches the reader through source.
    validateSelectors(tabID, paneID, source);
    // Built before the co_await: GCC mishandles temporaries of a conditional inside one.
    const QSet<QString> eventNames = arguments ? setOf(arguments->eventNames) : QSet<QString>();
    auto read = co_await readTraces(query, source, tabID, paneID, eventNames, std::move(cancel));
    AgentControlTraceQueryResult result;
    result.metadata = keepNewest(read, query);
    recordQuery(QStringLiteral("traces"), source, result.metadata);
    result.availability = availability();
    result.files = std::move(read.files);
    result.records = std::move(read.records);
    co_return result;
}

QCoro::Task<AgentControlInvariantQueryResult>
AgentControlDiagnosticsRouter::invariantResult(AgentControlSource source,
                                               std::optional<AgentControlInvariantQueryArguments> arguments,
                                               std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                               CancelToken cancel)
{
    const AgentControlResolvedDiagnosticQuery query = resolvedQuery(arguments, resourceQuery);
    const std::optional<QString> tabID = arguments ? arguments->tabID : std::nullopt;
    const std::optional<QString> paneID = arguments ? arguments->paneID : std::nullopt;
    // This refuses selectors outside the caller's scope with an error. The reader applies the
    // scope again to each violation, which also covers a call without selectors, where nothing is
    // refused but foreign records are left out.
    validateSelectors(tabID, paneID, source);
    const QSet<QString> invariantIDs = arguments ? setOf(arguments->invariantIDs) : QSet<QString>();
    const QSet<QString> integrations = arguments ? setOf(arguments->integrations) : QSet<QString>();
    const QSet<QString> severities = arguments ? setOf(arguments->severities) : QSet<QString>();
    // The token is moved because this is its last use here; the source is copied, since
    // recordQuery needs it after the wait.
    auto read = co_await readInvariants(query, source, tabID, paneID, invariantIDs, integrations, severities,
                                        std::move(cancel));
    AgentControlInvariantQueryResult result;
    result.metadata = keepNewest(read, query);
    recordQuery(QStringLiteral("invariants"), source, result.metadata);
    result.availability = availability();
    result.records = std::move(read.records);
    co_return result;
}

QCoro::Task<AgentControlLogQueryResult>
AgentControlDiagnosticsRouter::logResult(AgentControlSource source, std::optional<AgentControlLogQueryArguments> arguments,
                                         std::optional<AgentControlDiagnosticResourceQuery> resourceQuery,
                                         CancelToken cancel)
{
    // The resource route arrives here without passing dispatch, so this check is what keeps logs
    // from a tab or pane caller. A tool call has already passed the same test and goes through
    // unnoticed.
    requireGlobal(kLogsResourceName, source);
    const AgentControlResolvedDiagnosticQuery query = resolvedQuery(arguments, resourceQuery);
    const QSet<QString> categories = arguments ? setOf(arguments->categories) : QSet<QString>();
    const QSet<QString> levels = arguments ? setOf(arguments->levels) : QSet<QString>();
    const QSet<QString> eventNames = arguments ? setOf(arguments->eventNames) : QSet<QString>();
    auto read = co_await readLogs(query, categories, levels, eventNames, std::move(cancel));
    AgentControlLogQueryResult result;
    result.metadata = keepNewest(read, query);
    // Both fields are cleared before recordQuery, so the span's "result.truncated" for logs
    // depends on the limit alone.
    result.metadata.sourceTruncated = false;
    result.metadata.malformedLines = 0;
    recordQuery(QStringLiteral("logs"), source, result.metadata);
    result.availability = availability();
    result.records = std::move(read.records);
    co_return result;
}

// Throws unless both selectors are well formed and lie within the caller's scope. The format is
// checked first and for every scope, so a global caller is also told about a selector that is not
// a UUID.
void AgentControlDiagnosticsRouter::validateSelectors(const std::optional<QString>& tabID,
                                                      const std::optional<QString>& paneID,
                                                      const AgentControlSource& source) const
{
    if (tabID && !Uuid::parse(*tabID))
        throw invalidParams("Diagnostic tab selector is not a UUID");
    if (paneID && !Uuid::parse(*paneID))
        throw invalidParams("Diagnostic pane selector is not a UUID");
    switch (source.scope) {
    case AgentControlScope::Global:
        return;
    case AgentControlScope::Tab: {
        bool allowed = !tabID || sameID(*tabID, source.tabID);
        // A pane selector must name a pane that the caller's tab holds at this moment. The answer
        // starts again from false, so a pane that has moved to another tab, or a source tab that
        // no longer exists, is refused.
        if (allowed && paneID) {
            allowed = false;
            for (const std::shared_ptr<Tab>& tab : appState_.tabs()) {
                if (tab->id() != source.tabID)
                    continue;
                for (const std::shared_ptr<Pane>& pane : tab->panes())
                    allowed = allowed || sameID(*paneID, pane->id());
            }
        }
        if (!allowed)
            throw invalidRequest("Diagnostic selector is outside tab scope");
        return;
    }
    case AgentControlScope::Pane:
        // An absent selector is no violation: a pane caller may leave out both, or repeat its own
        // tab and pane IDs, but may not name others.
        if ((tabID && !sameID(*tabID, source.tabID)) || (paneID && !sameID(*paneID, source.paneID)))
            throw invalidRequest("Diagnostic selector is outside pane scope");
        return;
    }
}

AgentControlDiagnosticSummary AgentControlDiagnosticsRouter::summary(const AgentControlSource& source) const
{
    return summary(source, BuildInfo::infoDictionary());
}

// Takes the build dictionary as a parameter, so the summary can be formed from other values than
// those of the running build. The list of global-only tools is written out by hand and has to
// follow any change in the scope rules of those tools.
AgentControlDiagnosticSummary AgentControlDiagnosticsRouter::summary(const AgentControlSource& source,
                                                                     const QVariantMap& infoDictionary) const
{
    AgentControlDiagnosticSummary summary;
    summary.appMode = PersistenceHelpers::appSupportSubdirectory();
    summary.bundleIdentifier = infoText(infoDictionary, BuildInfo::kBundleIdentifierKey);
    summary.shortVersion = infoText(infoDictionary, BuildInfo::kShortVersionKey);
    summary.buildVersion = infoText(infoDictionary, BuildInfo::kBuildNumberKey);
    summary.currentScope = source.scope;
    // The logs resource needs global scope as well, but is not listed here.
    summary.globalOnlyResources = {QStringLiteral("zenquil://harnesses")};
    summary.globalOnlyTools = {
        QStringLiteral("tabs_create"),
        QStringLiteral("tabs_delete"),
        QStringLiteral("tabs_reorder"),
        QStringLiteral("profiles_create"),
        QStringLiteral("profiles_update"),
        QStringLiteral("profiles_delete"),
        QStringLiteral("profiles_reorder"),
        QStringLiteral("status_lines_update_global"),
        QStringLiteral("status_lines_update_profile"),
        QStringLiteral("status_lines_clear_profile_override"),
        QStringLiteral("harnesses_set_enabled"),
        QStringLiteral("harnesses_configure_cli_option"),
        kLogTool,
        kDebugModeTool,
    };
    summary.availability = availability();
    // A builder of its own, as any router over the same workspace would answer.
    summary.workspace = AgentControlSnapshotBuilder(appState_, appSettings_).workspaceSnapshot(source);
    summary.legacyFiles = legacyFiles();
    return summary;
}

// Trace capture is asked of the running service, while invariant capture follows the Debug Mode
// setting; the two can therefore differ. Readability does not depend on capture: records written
// earlier can be queried while Debug Mode is off.
AgentControlDiagnosticAvailability AgentControlDiagnosticsRouter::availability() const
{
    AgentControlDiagnosticAvailability availability;
    availability.debugModeEnabled = appSettings_.debugModeEnabled();
    availability.tracesReadable = true;
    availability.invariantsReadable = true;
    availability.tracesCapturing = TracingService::shared().isEnabled();
    availability.invariantsCapturing = appSettings_.debugModeEnabled();
    availability.unifiedLogsAlwaysOn = true;
    availability.unscopedRecordsRequireGlobalScope = true;
    return availability;
}

// Needs no router instance, which lets the free function keepNewest attach the same two entries to
// the metadata of each query.
QList<AgentControlDiagnosticFileInfo> AgentControlDiagnosticsRouter::legacyFiles()
{
    return {legacyFileInfo(QStringLiteral("debug-trace.log")), legacyFileInfo(QStringLiteral("traces.jsonl"))};
}

AgentControlDebugModeResult AgentControlDiagnosticsRouter::setDebugMode(bool enabled, const AgentControlSource& source)
{
    SpanAttributes attributes = sourceAttributes(source);
    attributes.insert(QStringLiteral("enabled"), BoolText::of(enabled));
    // Written before anyone hears of it: the answer tells whether the switch was kept, and a
    // switch that could not be kept is put back unseen. The writer writes the announced change
    // once more at the end of the turn.
    const bool before = appSettings_.debugModeEnabled();
    // Starts as false and is declared outside the block, because the outcome is needed after the
    // signal blocker has gone.
    bool persisted = false;
    {
        // The blocker must end before the change is announced, as a signal emitted while it stands
        // is dropped. Switching from off to on with a failed write sets on, then off again, and
        // listeners hear neither.
        const QSignalBlocker unseen(&appSettings_);
        appSettings_.setDebugModeEnabled(enabled);
        persisted = WorkspaceServices::settingsWriter()->writeNow(QString::fromUtf8(SettingsPersistence::debugFile),
                                                                  appSettings_);
        if (!persisted)
            appSettings_.setDebugModeEnabled(before);
    }
    // Setting the value it already has is still written and reconfigured, but not announced, since
    // nothing changed for the listeners.
    if (persisted && before != enabled)
        emit appSettings_.debugModeEnabledChanged();
    // On failure the services keep their former configuration and the span goes out under it; the
    // exception then stands in place of a result.
    if (!persisted) {
        attributes.insert(QStringLiteral("result"), QStringLiteral("persist_failed"));
        TracingService::shared().record(kDebugModeSpan, attributes);
        throw MCPException(MCPError::internalError(QStringLiteral("Unable to persist Debug Mode")));
    }
    TracingService::shared().configure(appSettings_);
    // Takes the reporter's lock itself and posts the change notification once released.
    InvariantReporter::shared().configure(appSettings_);
    attributes.insert(QStringLiteral("result"), QStringLiteral("updated"));
    // After the reconfiguration: the span reaches the trace files only when capture is now on.
    TracingService::shared().record(kDebugModeSpan, attributes);
    return {enabled, true, TracingService::shared().isEnabled(), enabled};
}

// The order of the arguments matters: the first is the scope needed, the second the one the caller
// has, and both are enums of the same type, so swapping them would compile.
QString AgentControlDiagnosticsRouter::scopeError(AgentControlScope required, AgentControlScope current)
{
    return agentControlScopeRawValue(required) + QStringLiteral(" scope is required; current scope is ") +
           agentControlScopeRawValue(current);
}

// The common base of the spans recorded here. Each caller adds its own keys afterwards, and insert
// replaces a value whose key is already present, so new keys should not repeat these five.
SpanAttributes AgentControlDiagnosticsRouter::sourceAttributes(const AgentControlSource& source)
{
    return {
        {QStringLiteral("pane.id"), Uuid::format(source.paneID)},
        {QStringLiteral("pane.name"), source.paneName},
        {QStringLiteral("tab.id"), Uuid::format(source.tabID)},
        {QStringLiteral("tab.name"), source.tabName},
        {QStringLiteral("scope"), agentControlScopeRawValue(source.scope)},
    };
}

// The denial is recorded before the throw, as nothing after it would run.
void AgentControlDiagnosticsRouter::requireGlobal(const QString& name, const AgentControlSource& source) const
{
    if (source.scope == AgentControlScope::Global)
        return;
    recordAuthorizationDenied(name, source);
    throw MCPException(MCPError::invalidRequest(scopeError(AgentControlScope::Global, source.scope)));
}

// Called after keepNewest, so the count is what the agent receives. Either kind of truncation sets
// the one flag: a result cut by the limit and one from a shortened source look alike in the span.
void AgentControlDiagnosticsRouter::recordQuery(const QString& kind, const AgentControlSource& source,
                                                const AgentControlDiagnosticQueryMetadata& metadata) const
{
    SpanAttributes attributes = sourceAttributes(source);
    attributes.insert(QStringLiteral("query.kind"), kind);
    attributes.insert(QStringLiteral("result.count"), QString::number(metadata.returnedCount));
    attributes.insert(QStringLiteral("result.truncated"), BoolText::of(metadata.limitTruncated || metadata.sourceTruncated));
    attributes.insert(QStringLiteral("result"), QStringLiteral("success"));
    TracingService::shared().record(kQuerySpan, attributes);
}

void AgentControlDiagnosticsRouter::recordAuthorizationDenied(const QString& name,
                                                              const AgentControlSource& source) const
{
    SpanAttributes attributes = sourceAttributes(source);
    attributes.insert(QStringLiteral("tool"), name);
    attributes.insert(QStringLiteral("result"), QStringLiteral("scope_denied"));
    TracingService::shared().record(kDeniedSpan, attributes);
}

// Here "query.kind" holds the tool name or "resource.read", whereas a finished query has "traces",
// "invariants" or "logs", so a search by kind must look for both forms.
void AgentControlDiagnosticsRouter::recordDiagnosticCancellation(const QString& name,
                                                                 const AgentControlSource& source) const
{
    SpanAttributes attributes = sourceAttributes(source);
    attributes.insert(QStringLiteral("query.kind"), name);
    attributes.insert(QStringLiteral("result"), QStringLiteral("cancelled"));
    TracingService::shared().record(kQuerySpan, attributes);
}

} // namespace zenquil
