/*
 * Drives the diagnostics router through tool calls and resource reads, and checks the answers
 * together with the spans the router records about them. The helpers call and read build a caller
 * for the wanted scope, run the coroutine to its end through settleCall and return an Outcome with
 * a value, an error or a cancellation. Tracing, the invariant reporter and the log sink are shared
 * by the whole process, so the constructor sets up what the tests need and the destructor undoes
 * it. Loops that count spans clear the recorded events before each call. The router, the settings,
 * the panes and the tabs come from DiagnosticsReaderFixture.
 */
#include "DiagnosticsReaderFixture.h"

#include "AgentControl/Diagnostics/AgentControlDiagnosticQuery.h"
#include "AgentControl/MCP/MCPException.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/JsonDecoder.h"
#include "support/TestAppLogSink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>

namespace zenquil::diagnosticstest {
namespace {

// How one call ended: with a value, an MCP error or a cancellation, at most one of them set. A
// test can then compare a refusal without catching anything itself.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::optional<MCPError> error;
    bool cancelled = false;
    // Empty when there was no MCP error, so it can be streamed into a failure message without a
    // check.
    QString message() const { return error ? error->detail : QString(); }
};

// Runs start and turns its ending into an Outcome. The call comes as a function and not as a
// finished task, so that it begins inside the try block. The function is taken by value and
// therefore lives in the coroutine's frame, with what it captured, until the call is over.
// Exceptions of other types are not turned into an Outcome.
template <class T>
QCoro::Task<Outcome<T>> settleCall(std::function<QCoro::Task<T>()> start)
{
    co_await sleepFor(std::chrono::milliseconds(0));
    Outcome<T> outcome;
    try {
        outcome.value = co_await start();
    } catch (const MCPException& error) {
        outcome.error = error.error();
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    }
    co_return outcome;
}

// Text that is not a JSON object is reported and then read as an empty one, so the test carries on
// and its later comparisons run against an empty object.
QJsonObject object(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    EXPECT_TRUE(document.isObject()) << json.constData();
    return document.object();
}

// Fields not set here keep their defaults: the tests ask whether the reporter writes its log, not
// what the entry says.
Invariant testInvariant()
{
    Invariant invariant;
    invariant.id = QStringLiteral("diagnostics.test");
    invariant.integration = QStringLiteral("Test");
    invariant.description = QStringLiteral("A test rule.");
    return invariant;
}

// Uses the query's own conversion, so times written into test files are cut to the millisecond in
// the same way as the end of a default window.
qint64 nowMs()
{
    return AgentControlDiagnosticQuery::epochMilliseconds(std::chrono::system_clock::now());
}

// Adds to the reader fixture the process-wide state the router touches, and short ways to call it.
// What a test changes in the shared services outlives it unless the destructor puts it back.
class AgentControlDiagnosticsRouterTest : public DiagnosticsReaderFixture {
protected:
    AgentControlDiagnosticsRouterTest()
    {
        // Spans are recorded for the tests even while tracing is off, which is how a failed switch
        // to debug mode can still be seen.
        TracingService::shared().setTestCaptureEnabled(true);
        // Spans left by an earlier test in the same process would upset the counts.
        TracingService::shared().setRecordedEventsForTesting({});
        // A socket path inside the test's own home, so entries logged here are not sent to the
        // machine's journal.
        AppLog::setJournalSocketPathForTesting(home.path("no-journal"));
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    }
    ~AgentControlDiagnosticsRouterTest() override
    {
        // A test may have switched debug mode on; without these two calls, capture would carry on
        // into the next test.
        TracingService::shared().configure(false, QString());
        InvariantReporter::shared().configure(false, QString());
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
        // Puts back the sink held by the test support, in place of the one that drops its input.
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
        AppLog::setJournalSocketPathForTesting({});
    }

    // Runs a tool and waits until it has ended. Arguments of nullopt stand for a call without any,
    // which the router must accept as well. The scope is global unless given, and the default
    // token is not cancelled.
    Outcome<MCPToolCallResult> call(const QString& name, const std::optional<QJsonObject>& arguments,
                                    AgentControlScope scope = AgentControlScope::Global, CancelToken cancel = {})
    {
        const AgentControlSource source = caller(scope);
        // waitFor returns once the coroutine has ended, so the fixture and the router outlive the
        // call. The arguments are copied into the lambda.
        return QCoro::waitFor(settleCall<MCPToolCallResult>(
            [=, this] { return router.callTool(name, arguments, source, cancel); }));
    }
    Outcome<MCPToolCallResult> call(const QString& name, const QByteArray& arguments,
                                    AgentControlScope scope = AgentControlScope::Global, CancelToken cancel = {})
    {
        // The object is wrapped in an optional to match the overload above.
        return call(name, std::optional<QJsonObject>(object(arguments)), scope, cancel);
    }
    // The result's text, parsed; empty when the call failed.
    QJsonObject resultOf(const Outcome<MCPToolCallResult>& outcome)
    {
        EXPECT_TRUE(outcome.value) << outcome.message().toStdString();
        // value(0) gives an empty string when the result has no text, and object then reports that
        // as a failure.
        return outcome.value ? object(outcome.value->textContent.value(0).toUtf8()) : QJsonObject();
    }

    // Reads a resource and settles it like a tool call, so refusals look alike on both paths. The
    // default query is an empty one, as for a URI without parameters.
    Outcome<QString> read(const AgentControlResourceURI& uri, AgentControlScope scope,
                          std::optional<AgentControlDiagnosticResourceQuery> query = AgentControlDiagnosticResourceQuery(),
                          CancelToken cancel = {})
    {
        const AgentControlSource source = caller(scope);
        return QCoro::waitFor(
            settleCall<QString>([=, this] { return router.read(uri, source, query, cancel); }));
    }
    // Goes through the parsing constructor, so a bad item throws here in the test and not inside
    // read.
    static AgentControlDiagnosticResourceQuery resourceQuery(const QList<UriQueryItem>& items)
    {
        return AgentControlDiagnosticResourceQuery(items);
    }

    // Matches the exact name and keeps the recorded order, which the tests rely on when they take
    // the last one.
    static QList<TracingService::RecordedEvent> spans(const QString& name)
    {
        QList<TracingService::RecordedEvent> out;
        for (const auto& event : TracingService::shared().recordedEventsForTesting()) {
            if (event.name == name)
                out.append(event);
        }
        return out;
    }
    // Matches by prefix, so an unexpected agent_control span of another name still counts against
    // a test that wants one span or none.
    static QList<TracingService::RecordedEvent> diagnosticSpans()
    {
        QList<TracingService::RecordedEvent> out;
        for (const auto& event : TracingService::shared().recordedEventsForTesting()) {
            if (event.name.startsWith(QLatin1String("agent_control.")))
                out.append(event);
        }
        return out;
    }
    // The attributes expected on a span: those the router derives from the caller, plus the
    // extras. Comparing the whole map also catches an attribute that should not be there. An extra
    // replaces a source attribute with the same key.
    SpanAttributes withSource(AgentControlScope scope, SpanAttributes extra) const
    {
        SpanAttributes attributes = AgentControlDiagnosticsRouter::sourceAttributes(caller(scope));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            attributes.insert(it.key(), it.value());
        return attributes;
    }

    // `count` spans of the caller's pane, one a second before now and older.
    void writeOwnSpans(int count)
    {
        // The metadata line comes first in the file and is made from the pane and tab the spans
        // belong to.
        QList<QByteArray> each{metadataLine(ownPane, tab)};
        // A second in the past keeps the spans inside the default window, which ends at the moment
        // of the call.
        const qint64 newest = nowMs() - 1000;
        for (int i = 0; i < count; ++i) {
            // Starts rise by 1 ms with i: for 300 spans, span0 starts at newest - 299 and span299
            // at newest. The highest numbers are therefore the newest spans.
            const qint64 start = newest - (count - 1 - i);
            each.append(spanLine(QString("span%1").arg(i), start, start));
        }
        writeFile(QDir(tracesFolder()).filePath("Main/own.jsonl"), lines(each));
    }

    // Resolves a name beside the traces folder, in its parent, where the debug file and the legacy
    // logs are expected.
    static QString appFolderFile(const QString& name)
    {
        return QDir(QFileInfo(tracesFolder()).path()).filePath(name);
    }
};

TEST_F(AgentControlDiagnosticsRouterTest, ToolsAreTheFourWithTheirExactInputSchemas)
{
    // Shared by the three query tools. The maximum of 200 is the same cap that tool calls are held
    // to in the limit test.
    const QByteArray common =
        R"("sinceEpochMs":{"type":"integer","description":"Start of the time window, in epoch milliseconds"},)"
        R"("untilEpochMs":{"type":"integer","description":"End of the time window, in epoch milliseconds"},)"
        R"("limit":{"type":"integer","description":"Maximum number of records to return","maximum":200})";
    // For traces and invariants; the log tool offers no tab or pane to select by.
    const QByteArray selectors = R"("tabID":{"type":"string","description":"Optional tab UUID"},)"
                                 R"("paneID":{"type":"string","description":"Optional pane UUID"},)";
    const QByteArray events = R"("eventNames":{"type":"array","description":"Exact event names to match",)"
                              R"("items":{"type":"string","description":"Exact event name"}},)";
    // Wraps properties in a schema that allows no others, although decoding ignores unknown keys
    // when a client sends them. The result is a parsed object, so the order of the keys plays no
    // part in the comparison.
    const auto closed = [](const QByteArray& properties, const QByteArray& required = {}) {
        return object(R"({"type":"object","additionalProperties":false,"properties":{)" + properties + "}" +
                      (required.isEmpty() ? QByteArray() : ",\"required\":" + required) + "}");
    };
    const struct {
        const char* name;
        const char* description;
        QJsonObject schema;
    } expected[] = {
        {"diagnostics_query_traces", "Query scoped trace records by time, IDs, and event names.",
         closed(selectors + events + common)},
        {"diagnostics_query_invariants", "Query scoped invariant occurrences with bounded context.",
         closed(selectors +
                R"("invariantIDs":{"type":"array","description":"Invariant IDs to match","items":{"type":"string","description":"Invariant ID"}},)"
                R"("integrations":{"type":"array","description":"Integration names to match","items":{"type":"string","description":"Integration name"}},)"
                R"("severities":{"type":"array","description":"Severities to match","items":{"type":"string","description":"Severity","enum":["warning","error"]}},)" +
                common)},
        {"diagnostics_query_logs", "Query Global-scope unified-log event metadata.",
         closed(R"("categories":{"type":"array","description":"Logger categories to match","items":{"type":"string","description":"Logger category"}},)"
                R"("levels":{"type":"array","description":"Log levels to match","items":{"type":"string","description":"Log level"}},)" +
                events + common)},
        {"debug_set_mode", "Enable or disable durable trace and invariant capture. Global scope required.",
         closed(R"("enabled":{"type":"boolean","description":"Whether durable trace and invariant capture is enabled"})",
                R"(["enabled"])")},
    };
    const QList<AgentControlToolDefinition> tools = router.tools();
    // Stops on a wrong count, since the loop below indexes both lists by the same number. The
    // order of the tools is checked with it.
    ASSERT_EQ(tools.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tools[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(tools[i].description, QString::fromLatin1(expected[i].description));
        EXPECT_EQ(tools[i].inputSchema.value(), expected[i].schema) << expected[i].name;
    }
}

TEST_F(AgentControlDiagnosticsRouterTest, ResourcesAreTheFourDiagnosticsURIs)
{
    const QString json = QStringLiteral("application/json");
    // One comparison covers the URI, name, description, type and order of the resources.
    const QList<MCPResource> expected = {
        {"zenquil://diagnostics/summary", "Zenquil diagnostic summary",
         QString("Scoped app, build, capture, and session diagnostics."), json},
        {"zenquil://diagnostics/traces", "Zenquil traces",
         QString("Recent scoped trace records with metadata, truncation state, and time-window query parameters."),
         json},
        {"zenquil://diagnostics/invariants", "Zenquil invariants", QString("Recent scoped invariant occurrences."), json},
        {"zenquil://diagnostics/logs", "Zenquil unified logs",
         QString("Recent bounded unified-log event metadata. Global scope required."), json},
    };
    EXPECT_EQ(router.resources(), expected);
}

TEST_F(AgentControlDiagnosticsRouterTest, GlobalOnlyToolsRefuseLowerScopesBeforeLookingAtTheArguments)
{
    // More than 70000 bytes, over the 65536-byte cap on arguments.
    const QByteArray huge = "{\"eventNames\":[\"" + QByteArray(70000, 'x') + "\"]}";
    // The arguments are wrong in different ways: a wrong type, a missing key, two wrong types, too
    // much text. The answer must still be the refusal for scope, which shows that the scope is
    // checked first.
    const struct {
        const char* tool;
        QByteArray arguments;
    } cases[] = {
        {"debug_set_mode", R"({"enabled":"yes"})"},
        {"debug_set_mode", "{}"},
        {"diagnostics_query_logs", R"({"limit":"many","categories":7})"},
        {"diagnostics_query_logs", huge},
    };
    for (const auto& c : cases) {
        for (AgentControlScope scope : {AgentControlScope::Pane, AgentControlScope::Tab}) {
            // Cleared for each call, so that the one span counted below belongs to it.
            TracingService::shared().setRecordedEventsForTesting({});
            const auto outcome = call(c.tool, c.arguments, scope);
            ASSERT_TRUE(outcome.error) << c.tool;
            EXPECT_EQ(outcome.error->kind, MCPError::Kind::InvalidRequest);
            EXPECT_EQ(outcome.message(),
                      "global scope is required; current scope is " + agentControlScopeRawValue(scope));
            const auto recorded = diagnosticSpans();
            // The refusal leaves a single span, so no query span was recorded beside it.
            ASSERT_EQ(recorded.size(), 1) << c.tool;
            EXPECT_EQ(recorded[0].name, QStringLiteral("agent_control.tool.authorization_denied"));
            EXPECT_EQ(recorded[0].attributes,
                      withSource(scope, {{"tool", c.tool}, {"result", "scope_denied"}}));
        }
    }
    // The refused debug_set_mode calls have neither switched the setting nor created its file.
    EXPECT_FALSE(appSettings.debugModeEnabled());
    EXPECT_FALSE(QFileInfo::exists(appFolderFile(SettingsPersistence::debugFile)));
}

TEST_F(AgentControlDiagnosticsRouterTest, TheLogsResourceNeedsGlobalScopeTheOthersDoNot)
{
    const auto denied = read(AgentControlResourceURI::diagnosticLogs(), AgentControlScope::Tab);
    ASSERT_TRUE(denied.error);
    EXPECT_EQ(denied.error->kind, MCPError::Kind::InvalidRequest);
    EXPECT_EQ(denied.message(), QStringLiteral("global scope is required; current scope is tab"));
    ASSERT_EQ(diagnosticSpans().size(), 1);
    // The span names the resource diagnostics.logs and not by its URI.
    EXPECT_EQ(diagnosticSpans()[0].attributes,
              withSource(AgentControlScope::Tab, {{"tool", "diagnostics.logs"}, {"result", "scope_denied"}}));

    for (const auto& uri : {AgentControlResourceURI::diagnosticTraces(), AgentControlResourceURI::diagnosticInvariants(),
                            AgentControlResourceURI::diagnosticSummary()}) {
        const auto outcome = read(uri, AgentControlScope::Tab);
        EXPECT_TRUE(outcome.value) << uri.rawValue().toStdString() << outcome.message().toStdString();
    }
    // The same URI at global scope works, so the refusal above came from the scope and not from
    // the resource.
    EXPECT_TRUE(read(AgentControlResourceURI::diagnosticLogs(), AgentControlScope::Global).value);

    // A URI of another kind is a wrong parameter and not a matter of scope, so even a global
    // caller gets InvalidParams.
    const auto notDiagnostic = read(AgentControlResourceURI::workspace(), AgentControlScope::Global);
    ASSERT_TRUE(notDiagnostic.error);
    EXPECT_EQ(notDiagnostic.error->kind, MCPError::Kind::InvalidParams);
    EXPECT_EQ(notDiagnostic.message(), QStringLiteral("Not an Zenquil diagnostic resource"));
}

TEST_F(AgentControlDiagnosticsRouterTest, ArgumentSizeIsCappedOnTheCompactTextAtItsExactEdge)
{
    // "/" is written as "\/", so each counts two bytes.
    const auto arguments = [](qsizetype bytes) {
        // The text around an empty event name takes 19 bytes; the rest of the wanted size is
        // padding.
        const QByteArray frame = R"({"eventNames":[""]})";
        const qsizetype padding = bytes - frame.size();
        // For 65536 bytes the padding is 65517: one a and 32758 slashes at two bytes each. The
        // name has just 32759 characters, so a cap measured before escaping would not refuse the
        // next size up.
        QString text = QString(padding % 2, QLatin1Char('a')) + QString(padding / 2, QLatin1Char('/'));
        QJsonObject object{{"eventNames", QJsonArray{text}}};
        // Confirms with the program's own writer that the object has the size asked for, on which
        // both sides of the edge depend.
        EXPECT_EQ(JsonWriter::write(QJsonValue(object)).size(), bytes);
        return object;
    };
    EXPECT_TRUE(call("diagnostics_query_traces", std::optional(arguments(65536))).value);
    // One byte more than the call that has just succeeded.
    const auto refused = call("diagnostics_query_traces", std::optional(arguments(65537)));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, MCPError::Kind::InvalidParams);
    EXPECT_EQ(refused.message(), QStringLiteral("Diagnostic query arguments are too large"));
    // The same cap holds for the other query tools: logs pass at the edge, invariants fail one
    // byte above it.
    EXPECT_TRUE(call("diagnostics_query_logs", std::optional(arguments(65536))).value);
    EXPECT_EQ(call("diagnostics_query_invariants", std::optional(arguments(65537))).message(),
              QStringLiteral("Diagnostic query arguments are too large"));
}

TEST_F(AgentControlDiagnosticsRouterTest, NamesAndArgumentsAreReadStrictly)
{
    // The name must match exactly: another letter case, a trailing blank, an empty name and a tool
    // from outside diagnostics are refused alike.
    for (const char* name : {"Diagnostics_query_traces", "DEBUG_SET_MODE", "diagnostics_query_logs ", "tabs_create", ""}) {
        const auto outcome = call(name, "{}");
        ASSERT_TRUE(outcome.error) << name;
        EXPECT_EQ(outcome.error->kind, MCPError::Kind::InvalidParams);
        EXPECT_EQ(outcome.message(), QStringLiteral("Unknown Zenquil diagnostic tool"));
    }
    // The last three rows pass: null counts as absent, unknown keys are ignored, and a severity
    // outside the schema's list is accepted because decoding checks types and not values.
    const struct {
        const char* tool;
        QByteArray arguments;
        bool decodes;
    } cases[] = {
        {"diagnostics_query_traces", R"({"limit":"5"})", false},
        {"diagnostics_query_traces", R"({"eventNames":["a",1]})", false},
        {"diagnostics_query_invariants", R"({"severities":"error"})", false},
        {"diagnostics_query_logs", R"({"levels":[true]})", false},
        {"debug_set_mode", "{}", false},
        {"debug_set_mode", R"({"enabled":1})", false},
        {"diagnostics_query_traces", R"({"limit":null,"extra":{"a":1}})", true},
        {"diagnostics_query_invariants", R"({"severities":["whatever"]})", true},
        {"debug_set_mode", R"({"enabled":false,"extra":1})", true},
    };
    for (const auto& c : cases) {
        const auto outcome = call(c.tool, c.arguments);
        EXPECT_EQ(bool(outcome.value), c.decodes) << c.tool << c.arguments.constData();
        // A row that succeeds against expectation was reported just above; testing for the error
        // keeps it from being read where there is none.
        if (!c.decodes && outcome.error) {
            EXPECT_EQ(outcome.error->kind, MCPError::Kind::InvalidParams) << c.arguments.constData();
        }
    }
    // No arguments at all reads like {}.
    const QJsonObject none = resultOf(call("diagnostics_query_traces", std::optional<QJsonObject>()));
    // The defaults of a tool call are 100 records and a window of one hour.
    EXPECT_EQ(none["metadata"]["query"]["limit"].toInteger(), 100);
    EXPECT_EQ(none["metadata"]["query"]["untilEpochMs"].toInteger() -
                  none["metadata"]["query"]["sinceEpochMs"].toInteger(),
              3600000);
}

TEST_F(AgentControlDiagnosticsRouterTest, LimitsDependOnTheCallPathAndKeepTheNewest)
{
    // More spans than the highest cap of 200, so the limit cuts in each row and limitTruncated has
    // to be true.
    writeOwnSpans(300);
    // One of arguments and queryItems is set in each row, and it picks the path. A tool call
    // defaults to 100 and is capped at 200; a resource read defaults to 20 and is capped at 50. A
    // limit of 500 thus gives 200 or 50, while 0 and -5 give 1.
    const struct {
        const char* label;
        std::optional<QByteArray> arguments;           // a tool call
        std::optional<QList<UriQueryItem>> queryItems; // else a resource read
        qint64 limit;
    } cases[] = {
        {"tool default", QByteArray("{}"), std::nullopt, 100},
        {"tool maximum", QByteArray(R"({"limit":500})"), std::nullopt, 200},
        {"tool below one", QByteArray(R"({"limit":0})"), std::nullopt, 1},
        {"tool negative", QByteArray(R"({"limit":-5})"), std::nullopt, 1},
        {"tool within", QByteArray(R"({"limit":7})"), std::nullopt, 7},
        {"resource default", std::nullopt, QList<UriQueryItem>{}, 20},
        {"resource maximum", std::nullopt, QList<UriQueryItem>{{"limit", "500"}}, 50},
    };
    for (const auto& c : cases) {
        TracingService::shared().setRecordedEventsForTesting({});
        QJsonObject result;
        if (c.arguments) {
            const auto outcome = call("diagnostics_query_traces", *c.arguments);
            ASSERT_TRUE(outcome.value) << c.label;
            EXPECT_FALSE(outcome.value->isError.value_or(false));
            ASSERT_EQ(outcome.value->textContent.size(), 1);
            // The structured content must be the same bytes as the text, so a client gets the same
            // result from either.
            EXPECT_EQ(outcome.value->structuredContent, outcome.value->textContent[0].toUtf8());
            result = resultOf(outcome);
        } else {
            // The spans were written for the caller's own pane, so pane scope is wide enough to
            // see them.
            const auto outcome = read(AgentControlResourceURI::diagnosticTraces(), AgentControlScope::Pane,
                                      resourceQuery(*c.queryItems));
            ASSERT_TRUE(outcome.value) << c.label << outcome.message().toStdString();
            result = object(outcome.value->toUtf8());
        }
        const QJsonObject metadata = result["metadata"].toObject();
        EXPECT_EQ(metadata["query"]["limit"].toInteger(), c.limit) << c.label;
        EXPECT_EQ(metadata["returnedCount"].toInteger(), c.limit) << c.label;
        EXPECT_TRUE(metadata["limitTruncated"].toBool()) << c.label;
        const QJsonArray records = result["records"].toArray();
        // Stops here on a wrong count, before first and last are taken from the list.
        ASSERT_EQ(records.size(), c.limit) << c.label;
        // Records come oldest first, and the limit drops from the old end: a limit of 7 leaves
        // span293 to span299.
        EXPECT_EQ(records.last()["name"].toString(), QStringLiteral("span299")) << c.label;
        EXPECT_EQ(records.first()["name"].toString(), QString("span%1").arg(300 - c.limit)) << c.label;
        const auto recorded = spans("agent_control.diagnostic.query");
        ASSERT_EQ(recorded.size(), 1) << c.label;
        // Mirrors the calls above: call defaults to global scope, the read asked for pane scope.
        const AgentControlScope scope = c.arguments ? AgentControlScope::Global : AgentControlScope::Pane;
        // result.count is the number returned, not the 300 on disk.
        EXPECT_EQ(recorded[0].attributes, withSource(scope, {{"query.kind", "traces"},
                                                             {"result.count", QString::number(c.limit)},
                                                             {"result.truncated", "true"},
                                                             {"result", "success"}}))
            << c.label;
    }
}

TEST_F(AgentControlDiagnosticsRouterTest, ResultsCarryAvailabilityMetadataAndLegacyFiles)
{
    writeOwnSpans(3);
    const QJsonObject traces = resultOf(call("diagnostics_query_traces", "{}", AgentControlScope::Pane));
    // Debug mode is off, so neither kind is being captured, yet both stay readable.
    const QJsonObject expectedAvailability =
        object(R"({"debugModeEnabled":false,"tracesReadable":true,"invariantsReadable":true,"tracesCapturing":false,)"
               R"("invariantsCapturing":false,"unifiedLogsAlwaysOn":true,"unscopedRecordsRequireGlobalScope":true})");
    EXPECT_EQ(traces["availability"].toObject(), expectedAvailability);
    const QJsonObject metadata = traces["metadata"].toObject();
    // The three spans fit under the default limit of 100, so nothing is cut.
    EXPECT_EQ(metadata["returnedCount"].toInteger(), 3);
    EXPECT_FALSE(metadata["limitTruncated"].toBool());
    // Both legacy files are listed even when they do not exist, with a size of 0.
    EXPECT_EQ(metadata["legacyFiles"].toArray(),
              QJsonArray({object(R"({"logicalPath":"debug-trace.log","exists":false,"byteCount":0})"),
                          object(R"({"logicalPath":"traces.jsonl","exists":false,"byteCount":0})")}));
    // The three records share one file, which is listed once.
    EXPECT_EQ(traces["files"].toArray().size(), 1);
    EXPECT_EQ(resultOf(call("diagnostics_query_invariants", "{}", AgentControlScope::Pane))["availability"].toObject(),
              expectedAvailability);

    // The first word is the event name that the query below asks for; the rest of the message is
    // not part of it.
    AppLog::logger(AppLog::Category::Tab).write(AppLog::Level::Info, QStringLiteral("routerlogs.query detail=1"));
    // The window ends at the current whole millisecond: an entry of that millisecond is later.
    const auto wholeMillisecond = [] {
        return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    };
    // Spins until the clock reaches a later whole millisecond. Without it, an entry logged at 10.4
    // ms could fall outside a window that ends at 10.
    for (const auto logged = wholeMillisecond(); wholeMillisecond() <= logged;) {
    }
    const QJsonObject logs = resultOf(call("diagnostics_query_logs", R"({"eventNames":["routerlogs.query"]})"));
    const QJsonArray records = logs["records"].toArray();
    // The event name belongs to this test alone in this suite, so other log entries do not add to
    // the count.
    ASSERT_EQ(records.size(), 1) << QJsonDocument(logs).toJson().toStdString();
    EXPECT_EQ(records[0]["category"].toString(), QStringLiteral("tab"));
    EXPECT_EQ(records[0]["level"].toString(), QStringLiteral("info"));
    // The time is written as a number, not as a date string.
    EXPECT_TRUE(records[0]["timestamp"].isDouble());
    EXPECT_FALSE(logs["metadata"]["sourceTruncated"].toBool());
    EXPECT_EQ(logs["metadata"]["malformedLines"].toInteger(), 0);
    // A finished query is recorded under the kind of record, here logs; a cancelled tool call is
    // recorded under the tool's name instead.
    EXPECT_EQ(spans("agent_control.diagnostic.query").last().attributes.value("query.kind"), QStringLiteral("logs"));
}

TEST_F(AgentControlDiagnosticsRouterTest, SelectorsAreCheckedByScope)
{
    const QString own = Uuid::format(ownPane->id());
    const QString sibling = Uuid::format(siblingPane->id());
    const QString foreign = Uuid::format(foreignPane->id());
    const QString ownTab = Uuid::format(tab->id());
    const QString foreignTab = Uuid::format(otherTab->id());
    // What a row expects: acceptance or one of four refusals. Two are about the form of an id and
    // two about its place outside the caller's scope.
    enum class Answer { Ok, TabNotUUID, PaneNotUUID, OutsideTab, OutsidePane };
    // The tab is checked before the pane, so xyz together with abc complains about the tab. Ids
    // match in either letter case, but the braces that QUuid would accept are refused. A sibling
    // pane is within reach at tab scope and out of reach at pane scope.
    const struct {
        AgentControlScope scope;
        std::optional<QString> tabID;
        std::optional<QString> paneID;
        Answer answer;
    } cases[] = {
        {AgentControlScope::Global, "xyz", std::nullopt, Answer::TabNotUUID},
        {AgentControlScope::Global, "xyz", "abc", Answer::TabNotUUID},
        {AgentControlScope::Global, std::nullopt, "{" + own + "}", Answer::PaneNotUUID},
        {AgentControlScope::Global, foreignTab, foreign, Answer::Ok},
        {AgentControlScope::Tab, "xyz", std::nullopt, Answer::TabNotUUID},
        {AgentControlScope::Tab, ownTab.toLower(), sibling.toLower(), Answer::Ok},
        {AgentControlScope::Tab, std::nullopt, foreign, Answer::OutsideTab},
        {AgentControlScope::Tab, foreignTab, std::nullopt, Answer::OutsideTab},
        {AgentControlScope::Pane, std::nullopt, "not-a-uuid", Answer::PaneNotUUID},
        {AgentControlScope::Pane, ownTab, own.toLower(), Answer::Ok},
        {AgentControlScope::Pane, std::nullopt, sibling, Answer::OutsidePane},
        {AgentControlScope::Pane, foreignTab, std::nullopt, Answer::OutsidePane},
    };
    for (const char* tool : {"diagnostics_query_traces", "diagnostics_query_invariants"}) {
        for (const auto& c : cases) {
            // Accepted rows leave query spans behind, and the check at the end of the loop wants
            // none.
            TracingService::shared().setRecordedEventsForTesting({});
            // A selector that is not given is left out of the object, not sent as null.
            QJsonObject arguments;
            if (c.tabID)
                arguments["tabID"] = *c.tabID;
            if (c.paneID)
                arguments["paneID"] = *c.paneID;
            const auto outcome = call(tool, std::optional(arguments), c.scope);
            const QString label = QString("%1 %2 %3 %4")
                                      .arg(tool, agentControlScopeRawValue(c.scope), c.tabID.value_or("-"),
                                           c.paneID.value_or("-"));
            if (c.answer == Answer::Ok) {
                EXPECT_TRUE(outcome.value) << label.toStdString() << outcome.message().toStdString();
                continue;
            }
            ASSERT_TRUE(outcome.error) << label.toStdString();
            // A malformed id is a wrong parameter; a well-formed id outside the scope makes the
            // request itself invalid.
            const bool malformed = c.answer == Answer::TabNotUUID || c.answer == Answer::PaneNotUUID;
            EXPECT_EQ(outcome.error->kind, malformed ? MCPError::Kind::InvalidParams : MCPError::Kind::InvalidRequest)
                << label.toStdString();
            const char* message = c.answer == Answer::TabNotUUID    ? "Diagnostic tab selector is not a UUID"
                                  : c.answer == Answer::PaneNotUUID ? "Diagnostic pane selector is not a UUID"
                                  : c.answer == Answer::OutsideTab  ? "Diagnostic selector is outside tab scope"
                                                                    : "Diagnostic selector is outside pane scope";
            EXPECT_EQ(outcome.message(), QString::fromLatin1(message)) << label.toStdString();
            // A refused selector leaves no span, unlike a tool refused for its scope.
            EXPECT_TRUE(diagnosticSpans().isEmpty()) << label.toStdString();
        }
    }

    // Once the caller's tab is closed, no pane may be selected any more.
    appState.setTabs({otherTab});
    // Even the caller's own pane is refused now, because the workspace lists just the other tab.
    QJsonObject ownPaneOnly{{"paneID", own}};
    EXPECT_EQ(call("diagnostics_query_traces", std::optional(ownPaneOnly), AgentControlScope::Tab).message(),
              QStringLiteral("Diagnostic selector is outside tab scope"));
}

TEST_F(AgentControlDiagnosticsRouterTest, TheSummaryShowsScopeCaptureWorkspaceAndLegacyFiles)
{
    // Compared as a list, so the order of the names counts too.
    const QStringList globalOnlyTools = {
        "tabs_create", "tabs_delete", "tabs_reorder", "profiles_create", "profiles_update", "profiles_delete",
        "profiles_reorder", "status_lines_update_global", "status_lines_update_profile",
        "status_lines_clear_profile_override", "harnesses_set_enabled", "harnesses_configure_cli_option",
        "diagnostics_query_logs", "debug_set_mode"};
    // The workspace part follows the caller's reach: a pane sees itself, a tab both of its panes,
    // and a global caller both tabs.
    const struct {
        AgentControlScope scope;
        int tabs;
        int ownTabPanes;
    } cases[] = {{AgentControlScope::Pane, 1, 1}, {AgentControlScope::Tab, 1, 2}, {AgentControlScope::Global, 2, 2}};
    for (const auto& c : cases) {
        const auto outcome = read(AgentControlResourceURI::diagnosticSummary(), c.scope);
        ASSERT_TRUE(outcome.value);
        JsonDecoder d{QJsonValue(object(outcome.value->toUtf8()))};
        // Decoding the text into the record proves that the summary can be read back, before its
        // fields are compared.
        const auto summary = AgentControlDiagnosticSummary::fromJson(d);
        ASSERT_TRUE(summary) << outcome.value->toStdString();
        EXPECT_EQ(summary->currentScope, c.scope);
        EXPECT_EQ(summary->globalOnlyResources, QStringList{"zenquil://harnesses"});
        EXPECT_EQ(summary->globalOnlyTools, globalOnlyTools);
        EXPECT_EQ(summary->appMode, PersistenceHelpers::appSupportSubdirectory());
        EXPECT_EQ(summary->bundleIdentifier, QStringLiteral("com.talmoro.zenquil"));
        EXPECT_EQ(summary->shortVersion, QString::fromLatin1(BuildInfo::kShortVersion));
        // Stops on a wrong count, as the first tab is read next.
        ASSERT_EQ(summary->workspace.tabs.size(), c.tabs);
        EXPECT_EQ(summary->workspace.tabs[0].panes.size(), c.ownTabPanes);
        EXPECT_FALSE(summary->availability.debugModeEnabled);
        ASSERT_EQ(summary->legacyFiles.size(), 2);
        EXPECT_EQ(summary->legacyFiles[0], (AgentControlDiagnosticFileInfo{"debug-trace.log", false, 0}));
        EXPECT_EQ(summary->legacyFiles[1], (AgentControlDiagnosticFileInfo{"traces.jsonl", false, 0}));
    }
    // Reading the summary records no span, in contrast to the queries.
    EXPECT_TRUE(diagnosticSpans().isEmpty());

    // Five bytes in one file and none in the other, so that an existing empty file is told apart
    // from a missing one.
    writeFile(appFolderFile("debug-trace.log"), "12345");
    writeFile(appFolderFile("traces.jsonl"), QByteArray());
    // Changes the setting itself without going through debug_set_mode. The invariants flag follows
    // it at once, while the traces flag reports what the tracing service is doing.
    appSettings.setDebugModeEnabled(true);
    const AgentControlDiagnosticSummary summary = router.summary(caller(AgentControlScope::Pane));
    EXPECT_EQ(summary.legacyFiles[0], (AgentControlDiagnosticFileInfo{"debug-trace.log", true, 5}));
    EXPECT_EQ(summary.legacyFiles[1], (AgentControlDiagnosticFileInfo{"traces.jsonl", true, 0}));
    EXPECT_TRUE(summary.availability.debugModeEnabled);
    EXPECT_TRUE(summary.availability.invariantsCapturing);
    EXPECT_FALSE(summary.availability.tracesCapturing); // tracing itself was not reconfigured

    // Replaces the program's own bundle information. The identifier is taken over, the short
    // version is absent and reads unknown, and so does the build version, which is the number 42
    // and not text.
    QVariantMap info{{"CFBundleIdentifier", "org.example.zq"}, {"CFBundleVersion", 42}};
    const AgentControlDiagnosticSummary sparse = router.summary(caller(AgentControlScope::Pane), info);
    EXPECT_EQ(sparse.bundleIdentifier, QStringLiteral("org.example.zq"));
    EXPECT_EQ(sparse.shortVersion, QStringLiteral("unknown"));
    EXPECT_EQ(sparse.buildVersion, QStringLiteral("unknown"));
    // With no entries given, the identifier falls back to unknown too, not to the program's own.
    EXPECT_EQ(router.summary(caller(AgentControlScope::Pane), {}).bundleIdentifier, QStringLiteral("unknown"));
}

TEST_F(AgentControlDiagnosticsRouterTest, DebugModeIsSavedFirstThenApplied)
{
    const QString file = appFolderFile(SettingsPersistence::debugFile);
    const auto on = call("debug_set_mode", R"({"enabled":true})");
    // The reply describes the state after the switch, so both capturing flags are already true.
    EXPECT_EQ(resultOf(on), object(R"({"enabled":true,"persisted":true,"tracesCapturing":true,"invariantsCapturing":true})"));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Read from disk, because the persisted flag in the reply is just the router's word for it.
    EXPECT_EQ(object(saved.readAll()), object(R"({"schemaVersion":1,"enabled":true})"));
    // Closed before the next call writes the same file again.
    saved.close();
    EXPECT_TRUE(appSettings.debugModeEnabled());
    EXPECT_TRUE(TracingService::shared().isEnabled());
    EXPECT_EQ(spans("agent_control.debug_mode.changed").last().attributes,
              withSource(AgentControlScope::Global, {{"enabled", "true"}, {"result", "updated"}}));
    // The reporter now writes the invariant log.
    InvariantReporter::shared().violated(testInvariant());
    // The log appears after one violation, which shows that the reporter itself was switched on
    // and not just the setting.
    EXPECT_TRUE(QFileInfo::exists(invariantLogPath()));
    // The tool has reconfigured tracing as well, so this flag is true here, unlike after a change
    // to the setting alone.
    EXPECT_TRUE(router.summary(caller(AgentControlScope::Global)).availability.tracesCapturing);

    const auto off = call("debug_set_mode", R"({"enabled":false})");
    EXPECT_EQ(resultOf(off),
              object(R"({"enabled":false,"persisted":true,"tracesCapturing":false,"invariantsCapturing":false})"));
    EXPECT_FALSE(appSettings.debugModeEnabled());
    EXPECT_FALSE(TracingService::shared().isEnabled());
    // The log from the first half stays on disk, so its existence proves nothing here. An
    // unchanged size after another violation shows that nothing was added.
    const qint64 logSize = QFileInfo(invariantLogPath()).size();
    InvariantReporter::shared().violated(testInvariant());
    EXPECT_EQ(QFileInfo(invariantLogPath()).size(), logSize);
}

TEST_F(AgentControlDiagnosticsRouterTest, AFailedSaveChangesNothing)
{
    // A folder where the file belongs: the atomic write cannot replace it.
    ASSERT_TRUE(QDir().mkpath(appFolderFile(SettingsPersistence::debugFile)));
    // Counts the change signal, since a setting switched on and back again would also read false
    // at the end.
    int changes = 0;
    QObject::connect(&appSettings, &AppSettings::debugModeEnabledChanged, [&] { ++changes; });
    const auto outcome = call("debug_set_mode", R"({"enabled":true})");
    ASSERT_TRUE(outcome.error);
    // The request was well formed and the failure lies with the program, hence InternalError.
    EXPECT_EQ(outcome.error->kind, MCPError::Kind::InternalError);
    EXPECT_EQ(outcome.message(), QStringLiteral("Unable to persist Debug Mode"));
    EXPECT_FALSE(appSettings.debugModeEnabled());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(TracingService::shared().isEnabled());
    // The attempt is recorded too: enabled holds the value asked for, not the one in force.
    EXPECT_EQ(spans("agent_control.debug_mode.changed").last().attributes,
              withSource(AgentControlScope::Global, {{"enabled", "true"}, {"result", "persist_failed"}}));
    // The reporter was left alone as well, so a violation creates no log.
    InvariantReporter::shared().violated(testInvariant());
    EXPECT_FALSE(QFileInfo::exists(invariantLogPath()));
    // A later read still shows the old mode, so the failed attempt left no trace in the
    // availability.
    const auto later = read(AgentControlResourceURI::diagnosticSummary(), AgentControlScope::Global);
    ASSERT_TRUE(later.value);
    EXPECT_FALSE(object(later.value->toUtf8())["availability"].toObject()["debugModeEnabled"].toBool());
}

TEST_F(AgentControlDiagnosticsRouterTest, CancellationRecordsItsSpanAndGivesNoResult)
{
    // There are records to find, so the missing result comes from the cancellation and not from a
    // lack of data.
    writeOwnSpans(10);
    CancelToken cancelled;
    // Cancelled before the first call, which keeps timing out of the outcome. The token is handed
    // on by copy, and the copies must show the cancellation too.
    cancelled.cancel();
    const auto outcome = call("diagnostics_query_traces", "{}", AgentControlScope::Pane, cancelled);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.value);
    const auto readOutcome = read(AgentControlResourceURI::diagnosticTraces(), AgentControlScope::Pane,
                                  AgentControlDiagnosticResourceQuery(), cancelled);
    EXPECT_TRUE(readOutcome.cancelled);
    AppLog::logger(AppLog::Category::App).write(AppLog::Level::Info, QStringLiteral("routercancel.entry"));
    EXPECT_TRUE(call("diagnostics_query_logs", "{}", AgentControlScope::Global, cancelled).cancelled);

    const auto recorded = spans("agent_control.diagnostic.query");
    // One span for each cancelled call, in the order of the calls.
    ASSERT_EQ(recorded.size(), 3);
    // A cancelled tool call goes under the tool's name and a cancelled read under resource.read.
    // There is no result.count, because no result was made.
    EXPECT_EQ(recorded[0].attributes,
              withSource(AgentControlScope::Pane, {{"query.kind", "diagnostics_query_traces"}, {"result", "cancelled"}}));
    EXPECT_EQ(recorded[1].attributes,
              withSource(AgentControlScope::Pane, {{"query.kind", "resource.read"}, {"result", "cancelled"}}));
    EXPECT_EQ(recorded[2].attributes,
              withSource(AgentControlScope::Global, {{"query.kind", "diagnostics_query_logs"}, {"result", "cancelled"}}));
}

} // namespace
} // namespace zenquil::diagnosticstest
