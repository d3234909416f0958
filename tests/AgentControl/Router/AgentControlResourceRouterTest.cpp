/*
 * Calls the router directly and checks its lists, scoped reads, error mapping, cancellation,
 * diagnostics queries and tool dispatch. Expected documents come from the snapshot builder, so the
 * tests compare what the router serves with a fresh build from the same state. Reads go through a
 * fixture helper whose outcome holds a text, an MCP error or a cancelled mark, and the spans they
 * leave are taken afterwards to check how the read was recorded. Taking the spans also clears
 * them, so a loop has to do so after each read before it can count one per read. A fake
 * diagnostics side records the reads and calls that reach it and can be told to fail or to wait.
 */
#include "ResourceRouterFixture.h"

#include <QJsonArray>
#include <QTimer>

#include <cmath>
#include <functional>

namespace zenquil::resourcerouter {
namespace {

using snapshots::fixedID;

// The prefix must end with its slash, because the id is appended straight after it.
QString uriFor(const char* prefix, const QUuid& id)
{
    return QString::fromLatin1(prefix) + Uuid::format(id);
}

class AgentControlResourceRouterTest : public ResourceRouterFixture {
protected:
    // Shared by hidden and missing items, since a caller must not be able to tell the two apart.
    static constexpr const char* kNotFound = "Zenquil resource not found";
};

TEST_F(AgentControlResourceRouterTest, ListsTheFixedResourcesThenTheDiagnosticsOnesAndFourTemplates)
{
    QStringList resources;
    // Each entry is flattened into one line, with "-" standing for an absent optional, so a
    // mismatch prints as readable text and a missing description cannot pass as an empty one.
    for (const MCPResource& r : router->resources()) {
        resources << r.uri + " | " + r.name + " | " + r.description.value_or("-") + " | " + r.mimeType.value_or("-");
    }
    const QStringList expected = {
        "zenquil://workspace | Zenquil workspace | The scoped tabs, panes, active IDs, and activity state. | "
        "application/json",
        "zenquil://profiles | Zenquil profiles | Read-only profiles with environment values redacted. | application/json",
        "zenquil://harnesses | Zenquil harnesses | Read-only harness and CLI option catalogs. Global scope required. | "
        "application/json",
        "zenquil://status-lines | Zenquil status lines | Status-line configuration and scoped current status data. | "
        "application/json",
        "zenquil://notifications | Zenquil notifications | Scoped pane notifications. | application/json",
    };
    ASSERT_EQ(resources.size(), 9);
    EXPECT_EQ(resources.mid(0, 5), expected);
    // Comparing with the fake's own list shows that the diagnostics entries are passed on
    // unchanged and in their order.
    QList<MCPResource> tail = router->resources().mid(5);
    EXPECT_EQ(tail, diagnostics->resources());

    QStringList templates;
    for (const MCPResourceTemplate& t : router->resourceTemplates()) {
        templates << t.uriTemplate + " | " + t.name + " | " + t.description.value_or("-") + " | " +
                         t.mimeType.value_or("-");
    }
    EXPECT_EQ(templates,
              QStringList({
                  "zenquil://tabs/{tabID} | Zenquil tab | A scoped tab snapshot addressed by stable tab ID. | "
                  "application/json",
                  "zenquil://panes/{paneID} | Zenquil pane | A scoped pane snapshot addressed by stable pane ID. | "
                  "application/json",
                  "zenquil://profiles/{profileID} | Zenquil profile | A read-only profile addressed by stable profile "
                  "ID. | application/json",
                  "zenquil://status-lines/pane/{paneID} | Zenquil pane status | Current structured status data for a "
                  "visible pane. | application/json",
              }));

    // The diagnostics tools are listed before the nineteen mutation tools.
    const QList<AgentControlToolDefinition> tools = router->tools();
    // One diagnostics tool and nineteen mutation tools make twenty, so index 1 below is the first
    // mutation. The assertion also guards the two element accesses.
    ASSERT_EQ(tools.size(), 20);
    EXPECT_EQ(tools.first().name, "diagnostics_query_traces");
    EXPECT_EQ(tools[1].name, AgentControlMutationRouter::mutationNames().first());
}

// Every caller reads what its scope shows and gets "not found" for the rest, exactly as for
// an id nobody has.
TEST_F(AgentControlResourceRouterTest, ReadsFollowTheCallersScope)
{
    // The tab and pane callers both sit in the frontend tab, so their rows differ just where pane
    // scope is narrower than tab scope. The global caller should see whatever exists.
    const AgentControlSource global = caller(AgentControlScope::Global, frontendID, claudeMainID);
    const AgentControlSource tab = caller(AgentControlScope::Tab, frontendID, shellID);
    const AgentControlSource pane = caller(AgentControlScope::Pane, frontendID, codexHelperID);
    // A well-formed id that belongs to nothing, so the lookup fails on existence and not on
    // parsing.
    const QUuid nobody = fixedID("99999999-0000-4000-8000-000000000009");
    struct Case {
        QString uri;
        bool global, tab, pane; // readable by each caller
        // Null for the documents that are not about one id. Pane status documents carry the id
        // under "paneID", the other addressed ones under "id".
        const char* idKey;      // the document's key that must carry the URI's id
    };
    // Profiles follow the panes a caller can see: quickCodexID is readable from the helper pane,
    // reviewerID needs the whole tab, and unusedID needs global scope. A deleted profile is
    // refused even to the global caller. The last row repeats the frontend tab with a lower-case
    // id, which must be accepted as well.
    const Case cases[] = {
        {"zenquil://workspace", true, true, true, nullptr},
        {"zenquil://profiles", true, true, true, nullptr},
        {"zenquil://status-lines", true, true, true, nullptr},
        {"zenquil://notifications", true, true, true, nullptr},
        {uriFor("zenquil://tabs/", frontendID), true, true, true, "id"},
        {uriFor("zenquil://tabs/", backendID), true, false, false, "id"},
        {uriFor("zenquil://tabs/", nobody), false, false, false, "id"},
        {uriFor("zenquil://panes/", codexHelperID), true, true, true, "id"},
        {uriFor("zenquil://panes/", claudeMainID), true, true, false, "id"},
        {uriFor("zenquil://panes/", opencodeID), true, false, false, "id"},
        {uriFor("zenquil://panes/", nobody), false, false, false, "id"},
        {uriFor("zenquil://status-lines/pane/", codexHelperID), true, true, true, "paneID"},
        {uriFor("zenquil://status-lines/pane/", claudeMainID), true, true, false, "paneID"},
        {uriFor("zenquil://status-lines/pane/", cursorID), true, false, false, "paneID"},
        {uriFor("zenquil://profiles/", quickCodexID), true, true, true, "id"},
        {uriFor("zenquil://profiles/", reviewerID), true, true, false, "id"},
        {uriFor("zenquil://profiles/", unusedID), true, false, false, "id"},
        {uriFor("zenquil://profiles/", deletedProfileID), false, false, false, "id"},
        {"zenquil://tabs/" + Uuid::formatLowercase(frontendID), true, true, true, "id"},
    };
    for (const Case& c : cases) {
        const std::pair<const AgentControlSource*, bool> callers[] = {{&global, c.global}, {&tab, c.tab},
                                                                      {&pane, c.pane}};
        for (const auto& [source, readable] : callers) {
            const std::string label = c.uri.toStdString() + " as " + agentControlScopeRawValue(source->scope).toStdString();
            const ReadOutcome outcome = read(c.uri, *source);
            // Taken after each read so that the count of one belongs to this read alone.
            const QList<SpanAttributes> spans = takeReadSpans();
            ASSERT_EQ(spans.size(), 1) << label;
            if (readable) {
                ASSERT_TRUE(outcome.text) << label;
                EXPECT_EQ(spans.first().value("result"), "success") << label;
                if (c.idKey) {
                    const QString id = c.uri.section('/', -1).toUpper();
                    EXPECT_EQ(outcome.object().value(QLatin1String(c.idKey)).toString(), id) << label;
                }
            } else {
                ASSERT_TRUE(outcome.error) << label;
                EXPECT_EQ(outcome.error->kind, MCPError::Kind::InvalidParams) << label;
                EXPECT_EQ(outcome.error->detail, kNotFound) << label;
                // Hidden and missing items are recorded as "rejected", the same as other refusals
                // of the caller's request, and not as "failed".
                EXPECT_EQ(spans.first().value("result"), "rejected") << label;
            }
        }
    }

    // The documents are the snapshots, served as they are built.
    EXPECT_EQ(read("zenquil://workspace", tab).text, QString::fromUtf8(builder.workspaceSnapshot(tab).toJson()));
    EXPECT_EQ(read("zenquil://profiles", pane).text,
              QString::fromUtf8(AgentControlProfileSnapshot::toJson(builder.profileSnapshots(pane))));
    EXPECT_EQ(read("zenquil://notifications", pane).text,
              QString::fromUtf8(AgentControlNotificationSnapshot::toJson(builder.notificationSnapshots(pane))));
}

// Unchanged documents are served again without encoding; any change must still show at once.
TEST_F(AgentControlResourceRouterTest, EveryChangeShowsInTheNextRead)
{
    const AgentControlSource global = globalCaller();
    const AgentControlSource tab = caller(AgentControlScope::Tab, frontendID, shellID);
    // The change and the expected document are callables because the expected bytes must be built
    // after the change. A value computed in the table would describe the old state.
    struct Case {
        const char* label;
        QString uri;
        const AgentControlSource* source;
        std::function<void()> change;
        std::function<QByteArray()> expected;
    };
    // The rows share one fixture and run in order, so earlier changes stay in force for later
    // rows. The expected document is built from the same accumulated state, so this does not
    // disturb the comparison.
    const Case cases[] = {
        {"pane renamed", "zenquil://workspace", &global, [&] { codexHelper->setName(QStringLiteral("Renamed")); },
         [&] { return builder.workspaceSnapshot(global).toJson(); }},
        {"active tab moved", "zenquil://workspace", &tab, [&] { appState.setActiveTabID(backendID); },
         [&] { return builder.workspaceSnapshot(tab).toJson(); }},
        {"tab renamed", uriFor("zenquil://tabs/", frontendID), &tab,
         [&] { frontend->setName(QStringLiteral("Front")); },
         [&] { return builder.tabSnapshot(*frontend, tab).toJson(); }},
        {"extra arguments", uriFor("zenquil://panes/", shellID), &tab,
         [&] { shell->setExtraArgs({QStringLiteral("-l")}); }, [&] { return builder.paneSnapshot(*shell).toJson(); }},
        {"status data", uriFor("zenquil://status-lines/pane/", claudeMainID), &global,
         [&] {
             // A complete status with a different cost replaces the current one, so the change
             // lies in the monitor's data and not in a property of the pane.
             StatusLineData data = richStatus();
             data.cost = StatusLineData::Cost{9.5, 1.0, 1, 1, std::nullopt};
             snapshots::installMonitor(*claudeMain)->setCurrentData(data);
         },
         [&] { return builder.paneStatusSnapshot(*claudeMain).toJson(); }},
        {"status-line layout", "zenquil://status-lines", &global,
         [&] {
             settings.setStatusLineConfig(layout("e3e3e3e3-3333-4333-8333-33333333333e", {QStringLiteral("model")}));
         },
         [&] { return builder.statusLineSnapshot(global).toJson(); }},
        {"profile renamed", "zenquil://profiles", &global,
         [&] {
             // The profiles are copied, edited and set back as a whole list. Index 1 needs the
             // fixture to hold at least two profiles.
             QList<Profile> profiles = settings.profiles();
             profiles[1].name = QStringLiteral("Codex quick");
             settings.setProfiles(profiles);
         },
         [&] { return AgentControlProfileSnapshot::toJson(builder.profileSnapshots(global)); }},
    };
    for (const Case& c : cases) {
        const std::optional<QString> before = read(c.uri, *c.source).text;
        ASSERT_TRUE(before) << c.label;
        // The second read, with nothing changed in between, must give the same text. It also gives
        // the router a chance to reuse its earlier document, which the change below must then
        // displace.
        EXPECT_EQ(read(c.uri, *c.source).text, before) << c.label;
        c.change();
        const std::optional<QString> after = read(c.uri, *c.source).text;
        ASSERT_TRUE(after) << c.label;
        // Without this check, a change that does not show in the document would pass unnoticed, as
        // the stale text would equal the fresh one.
        EXPECT_NE(*after, *before) << c.label;
        EXPECT_EQ(*after, QString::fromUtf8(c.expected())) << c.label;
    }
    // This test judges documents alone, so the spans its reads left are dropped.
    takeReadSpans();
}

TEST_F(AgentControlResourceRouterTest, AClosedTabLeavesItsCallersNothingButTheirEmptyLists)
{
    // Replacing the list with just the backend tab closes the frontend tab. The callers below are
    // made after that and still carry its ids, like a session that outlives its tab.
    appState.setTabs({backend});
    const AgentControlSource tab = caller(AgentControlScope::Tab, frontendID, shellID);
    const AgentControlSource pane = caller(AgentControlScope::Pane, frontendID, codexHelperID);
    // This caller carries the same vanished tab and pane, but global scope does not depend on
    // them, so its reads at the end still succeed.
    const AgentControlSource global = caller(AgentControlScope::Global, frontendID, codexHelperID);
    // List documents still succeed and come back empty, while reads by id fail as not found. That
    // includes quickCodexID, which the same pane caller could read while its tab was open: the
    // profile was not deleted, but no visible pane leads to it now.
    for (const AgentControlSource& source : {tab, pane}) {
        EXPECT_EQ(read("zenquil://workspace", source).object().value("tabs").toArray().size(), 0);
        EXPECT_EQ(read("zenquil://profiles", source).text, "[]");
        for (const QString& uri : {uriFor("zenquil://tabs/", frontendID), uriFor("zenquil://panes/", codexHelperID),
                                   uriFor("zenquil://status-lines/pane/", codexHelperID),
                                   uriFor("zenquil://profiles/", quickCodexID)}) {
            const ReadOutcome outcome = read(uri, source);
            ASSERT_TRUE(outcome.error) << uri.toStdString();
            EXPECT_EQ(outcome.error->detail, kNotFound);
        }
    }
    EXPECT_TRUE(read(uriFor("zenquil://tabs/", backendID), global).text);
    EXPECT_TRUE(read(uriFor("zenquil://profiles/", unusedID), global).text);
}

TEST_F(AgentControlResourceRouterTest, EveryFailureCarriesItsCodeMessageAndSpan)
{
    const AgentControlSource global = globalCaller();
    const AgentControlSource tab = caller(AgentControlScope::Tab, backendID, cursorID);
    const AgentControlSource pane = caller(AgentControlScope::Pane, frontendID, shellID);
    using Failure = test::FakeDiagnosticsRouting::Failure;
    // The first four fields set up the read. The code and message are what the agent receives,
    // while the kind and result are what the span records.
    struct Case {
        const char* name;
        QString uri;
        AgentControlSource source;
        Failure diagnosticsFailure;
        int code;
        const char* message;
        const char* kind;
        const char* result;
    };
    // The codes are the JSON-RPC ones: -32602 for bad parameters, -32600 for a request the scope
    // does not allow, and -32603 for an internal error. An unparsable URI has no kind, so its span
    // says "unknown" with "invalid_uri". An MCP error from the diagnostics side keeps its code and
    // wording, but another kind of failure there is replaced by a general message, so its details
    // do not reach the agent.
    const Case cases[] = {
        {"unparsable", "zenquil://nowhere", global, Failure::None, -32602, "Unknown Zenquil resource", "unknown",
         "invalid_uri"},
        {"other scheme", "https://workspace", global, Failure::None, -32602, "Unknown Zenquil resource", "unknown",
         "invalid_uri"},
        {"harnesses from a tab", "zenquil://harnesses", tab, Failure::None, -32600,
         "Global scope is required for harness catalogs; current scope is Tab", "harnesses", "rejected"},
        {"harnesses from a pane", "zenquil://harnesses", pane, Failure::None, -32600,
         "Global scope is required for harness catalogs; current scope is Pane", "harnesses", "rejected"},
        {"diagnostics refusal passed on", "zenquil://diagnostics/logs", tab, Failure::MCP, -32600,
         "global scope is required; current scope is tab", "diagnostic_logs", "rejected"},
        {"diagnostics breakdown hidden", "zenquil://diagnostics/traces", global, Failure::Other, -32603,
         "Unable to read Zenquil resource", "diagnostic_traces", "failed"},
        {"missing profile", uriFor("zenquil://profiles/", deletedProfileID), global, Failure::None, -32602, kNotFound,
         "profiles", "rejected"},
        {"missing pane status", uriFor("zenquil://status-lines/pane/", deletedProfileID), global, Failure::None, -32602,
         kNotFound, "status_lines", "rejected"},
    };
    for (const Case& c : cases) {
        // The fake keeps this setting between reads, so it is assigned for each row, including
        // those that expect None.
        diagnostics->readFailure = c.diagnosticsFailure;
        const ReadOutcome outcome = read(c.uri, c.source);
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->code(), c.code) << c.name;
        EXPECT_EQ(outcome.error->detail, c.message) << c.name;
        const QList<SpanAttributes> spans = takeReadSpans();
        ASSERT_EQ(spans.size(), 1) << c.name;
        EXPECT_EQ(spans.first().value("resource.kind"), c.kind) << c.name;
        EXPECT_EQ(spans.first().value("result"), c.result) << c.name;
        // The caller's scope, ids and names are on the span even when the URI could not be parsed,
        // so a refused read can still be traced to its pane.
        EXPECT_EQ(spans.first().value("scope"), agentControlScopeRawValue(c.source.scope)) << c.name;
        EXPECT_EQ(spans.first().value("pane.id"), Uuid::format(c.source.paneID)) << c.name;
        EXPECT_EQ(spans.first().value("tab.id"), Uuid::format(c.source.tabID)) << c.name;
        EXPECT_EQ(spans.first().value("pane.name"), c.source.paneName) << c.name;
        EXPECT_EQ(spans.first().value("tab.name"), c.source.tabName) << c.name;
    }
    // Clears the last row's setting so that the fake is back to normal for what follows.
    diagnostics->readFailure = Failure::None;

    // The same URI that the tab and pane callers were refused succeeds with global scope, which
    // shows that scope was the reason.
    const ReadOutcome harnesses = read("zenquil://harnesses", global);
    ASSERT_TRUE(harnesses.text);
    EXPECT_EQ(QJsonDocument::fromJson(harnesses.text->toUtf8()).array().size(), 4);
    // Taking value(0) from an empty list gives empty attributes, so a missing span fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(takeReadSpans().value(0).value("result"), "success");
}

// A document that cannot be written (a cost that is not a number) is the router's own failure,
// not the agent's: an internal error that names nothing of the cause.
TEST_F(AgentControlResourceRouterTest, ADocumentThatCannotBeEncodedFailsAsAnInternalError)
{
    // JSON has no way to write a NaN, so this cost passes through the state unharmed and fails
    // when the document is encoded.
    StatusLineData broken;
    broken.cost = StatusLineData::Cost{std::nan(""), 1.0, 1, 1, std::nullopt};
    snapshots::installMonitor(*shell)->setCurrentData(broken);
    // The workspace fails along with the pane's own status, because one number that cannot be
    // written spoils the whole document that contains it.
    for (const QString& uri : {uriFor("zenquil://status-lines/pane/", shellID), QStringLiteral("zenquil://workspace")}) {
        const ReadOutcome outcome = read(uri, globalCaller());
        ASSERT_TRUE(outcome.error) << uri.toStdString();
        EXPECT_EQ(outcome.error->code(), -32603);
        EXPECT_EQ(outcome.error->detail, "Unable to read Zenquil resource");
        const QList<SpanAttributes> spans = takeReadSpans();
        ASSERT_EQ(spans.size(), 1);
        EXPECT_EQ(spans.first().value("result"), "failed");
    }
    // Readers who cannot see that pane are not affected.
    EXPECT_TRUE(read("zenquil://workspace", caller(AgentControlScope::Tab, backendID, cursorID)).text);
}

TEST_F(AgentControlResourceRouterTest, ACancelledReadLeavesWithoutASpanOrAnMCPError)
{
    // Here the diagnostics side itself reports the cancellation. It must come out as cancelled and
    // not be turned into the internal error that other failures there become.
    diagnostics->readFailure = test::FakeDiagnosticsRouting::Failure::Cancel;
    EXPECT_TRUE(read("zenquil://diagnostics/traces", globalCaller()).cancelled);
    diagnostics->readFailure = test::FakeDiagnosticsRouting::Failure::None;

    // Cancelled while the diagnostics side is still reading.
    diagnostics->readDelay = std::chrono::milliseconds(5000);
    CancelToken token;
    // The lambda holds a copy of the token, and cancelling the copy must reach the one passed to
    // the read. At 20 ms the cancel falls well inside the 5000 ms wait, and the timer needs the
    // event loop to run while the read is pending.
    QTimer::singleShot(20, [token]() mutable { token.cancel(); });
    EXPECT_TRUE(read("zenquil://diagnostics/summary", globalCaller(), token).cancelled);

    // A token cancelled beforehand stops even a workspace read, which has no diagnostics work to
    // wait for.
    CancelToken already;
    already.cancel();
    EXPECT_TRUE(read("zenquil://workspace", globalCaller(), already).cancelled);
    // One check at the end covers the three cancelled reads, as no spans were taken in between.
    EXPECT_TRUE(takeReadSpans().isEmpty());
}

TEST_F(AgentControlResourceRouterTest, ADiagnosticsQueryIsCheckedFirstAndOnlyOnDiagnosticsURIs)
{
    const AgentControlSource source = globalCaller();
    struct Case {
        QString uri;
        const char* error; // nullptr: the query does not stop the read
    };
    // What selects the query check is the "diagnostics" authority in exactly this spelling. The
    // rows with "http:" or no scheme at all are therefore checked, while the upper-case spelling
    // is not. Repeating a limit is an error even when both values agree, as in "limit=1&limit=1".
    const Case cases[] = {
        {"zenquil://diagnostics/traces?limit=abc", "Diagnostic resource limit is invalid or duplicated"},
        // The URI itself is not looked at first: neither the path nor the scheme.
        {"zenquil://diagnostics/nothing?limit=", "Diagnostic resource query value is missing"},
        {"http://diagnostics?foo=1", "Unknown diagnostic resource query parameter: foo"},
        {"//diagnostics/traces?limit=1&limit=1", "Diagnostic resource limit is invalid or duplicated"},
        {"zenquil://workspace?limit=abc&foo", nullptr},
        {uriFor("zenquil://tabs/", frontendID) + "?limit=", nullptr},
        {"zenquil://DIAGNOSTICS/traces?limit=abc", nullptr},
    };
    for (const Case& c : cases) {
        const ReadOutcome outcome = read(c.uri, source);
        const QList<SpanAttributes> spans = takeReadSpans();
        // A refused query ends the read before a span is opened, so it leaves none. A read that
        // passes this check leaves one span, whether it then succeeds or fails.
        if (c.error) {
            ASSERT_TRUE(outcome.error) << c.uri.toStdString();
            EXPECT_EQ(outcome.error->code(), -32602);
            EXPECT_EQ(outcome.error->detail, c.error) << c.uri.toStdString();
            EXPECT_TRUE(spans.isEmpty()) << c.uri.toStdString();
        } else {
            EXPECT_EQ(spans.size(), 1) << c.uri.toStdString();
            // These reads may still fail for another reason, so the check is that the message does
            // not begin with the ten letters of "Diagnostic". A successful read has no error and
            // is compared through a default one.
            EXPECT_NE(outcome.error.value_or(MCPError()).detail.left(10), "Diagnostic") << c.uri.toStdString();
        }
    }
    // No row so far got as far as the diagnostics side, which also makes the indexes into its
    // reads below start at zero.
    EXPECT_TRUE(diagnostics->reads.isEmpty());

    // A good query reaches the diagnostics side parsed; no query gives an empty one.
    const ReadOutcome traces = read("zenquil://diagnostics/traces?sinceEpochMs=-5&limit=%2B7#x", source);
    ASSERT_TRUE(traces.text);
    EXPECT_EQ(*traces.text, diagnostics->readText);
    EXPECT_EQ(read("zenquil://diagnostics/summary", source).text, diagnostics->readText);
    ASSERT_EQ(diagnostics->reads.size(), 2);
    EXPECT_EQ(diagnostics->reads[0].uri, AgentControlResourceURI::diagnosticTraces());
    ASSERT_TRUE(diagnostics->reads[0].resourceQuery);
    EXPECT_EQ(diagnostics->reads[0].resourceQuery->sinceEpochMs, -5);
    EXPECT_EQ(diagnostics->reads[0].resourceQuery->limit, 7);
    EXPECT_EQ(diagnostics->reads[0].source, source);
    // Without a query the diagnostics side receives a default query object and not an absent one,
    // since an empty optional would not equal it.
    EXPECT_EQ(diagnostics->reads[1].resourceQuery, AgentControlDiagnosticResourceQuery());
    const QList<SpanAttributes> spans = takeReadSpans();
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].value("resource.kind"), "diagnostic_traces");
    EXPECT_EQ(spans[1].value("resource.kind"), "diagnostic_summary");
    EXPECT_EQ(spans[1].value("result"), "success");
}

TEST_F(AgentControlResourceRouterTest, ToolCallsGoWhereTheirNameBelongs)
{
    // The count is taken before the refused call, so the later check for exactly one more profile
    // also proves that the refused call added none.
    const AgentControlSource source = globalCaller();
    // A mutation name reaches the mutation router even with wrong arguments: it reports them.
    const qsizetype profiles = settings.profiles().size();
    // A number where the name should be text. Either form of error is accepted here, as the point
    // is that the call was not passed to the diagnostics side, which the count of two calls below
    // confirms.
    const ToolOutcome badMutation = callTool("profiles_create", QJsonObject{{"name", 5}}, source);
    EXPECT_TRUE(badMutation.error || badMutation.otherError);
    const ToolOutcome created =
        callTool("profiles_create", QJsonObject{{"name", "Made"}, {"harness", "codex"}}, source);
    ASSERT_TRUE(created.result);
    EXPECT_EQ(settings.profiles().size(), profiles + 1);

    // Everything else, known or not, goes to the diagnostics side, which answers unchanged.
    const ToolOutcome known = callTool("diagnostics_query_traces", std::nullopt, source);
    ASSERT_TRUE(known.result);
    EXPECT_EQ(known.result->textContent.value(0), R"({"diagnostics":"diagnostics_query_traces"})");
    // Mixed case keeps this name from matching a mutation, so it goes to the diagnostics side with
    // its spelling and arguments untouched, and the refusal is worded there.
    const ToolOutcome unknown = callTool("Tabs_Focus", QJsonObject{{"x", 1}}, source);
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->detail, "Unknown Zenquil diagnostic tool");
    ASSERT_EQ(diagnostics->calls.size(), 2);
    EXPECT_EQ(diagnostics->calls[0].name, "diagnostics_query_traces");
    EXPECT_EQ(diagnostics->calls[0].arguments, std::nullopt);
    EXPECT_EQ(diagnostics->calls[1].name, "Tabs_Focus");
    EXPECT_EQ(diagnostics->calls[1].arguments, QJsonObject({{"x", 1}}));
    // Tool calls, whether they succeed or fail, leave no resource read spans.
    EXPECT_TRUE(takeReadSpans().isEmpty());
    EXPECT_FALSE(diagnostics->offGUIThread);
}

} // namespace
} // namespace zenquil::resourcerouter
