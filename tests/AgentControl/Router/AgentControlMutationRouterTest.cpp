/*
 * Sends mutation tool calls through the router and checks who may call what, how failures are
 * classified, which spans a call leaves and what shape a result has. Each test goes through call()
 * from the fixture, or asks the router's static tables, and then compares the outcome with the
 * application state, the recorded writes and the span results. Spans, notifications and writes
 * collect in the fixture, so tests that loop over cases reset or replace them where an exact match
 * is needed. The scope table serves both the refusal test and the catalogue test.
 */
#include "RouterFixture.h"

#include "AgentControl/Tools/AgentControlMutationToolCatalogue.h"

#include <QJsonArray>

namespace zenquil::routertest {
namespace {

using Kind = MCPError::Kind;

class AgentControlMutationRouterTest : public RouterFixture {};

// Every tool of this build with the scope it needs and arguments a global caller succeeds with.
struct ScopeRow {
    const char* tool;
    // True means that only a Global caller gets past the scope check. False leaves the decision to
    // the target: whether it lies within the caller's reach.
    bool global;
};

// Has nineteen rows, matching the counts checked in the catalogue test. A new tool needs a row
// here and new counts there; the loop over rows alone would not notice a tool without one.
const ScopeRow kScopeTable[] = {
    {"tabs_create", true},
    {"tabs_delete", true},
    {"tabs_focus", false},
    {"tabs_reorder", true},
    {"panes_create", false},
    {"panes_delete", false},
    {"panes_focus", false},
    {"panes_restart", false},
    {"panes_reorder", false},
    {"profiles_create", true},
    {"profiles_update", true},
    {"profiles_delete", true},
    {"profiles_reorder", true},
    {"status_lines_update_global", true},
    {"status_lines_update_profile", true},
    {"status_lines_clear_profile_override", true},
    {"harnesses_set_enabled", true},
    {"harnesses_configure_cli_option", true},
    {"notifications_acknowledge", false},
};

// The arguments are junk, so getting the scope message instead of a complaint about them shows
// that the scope is checked first.
TEST_F(AgentControlMutationRouterTest, GlobalToolsRefuseNarrowerScopesBeforeLookingAtArguments)
{
    for (const ScopeRow& row : kScopeTable) {
        if (!row.global)
            continue;
        for (AgentControlScope scope : {AgentControlScope::Pane, AgentControlScope::Tab}) {
            SCOPED_TRACE(std::string(row.tool) + " " + agentControlScopeRawValue(scope).toStdString());
            // The span results are compared as an exact list, so those of the previous round have
            // to go.
            resetSpans();
            const CallOutcome outcome = call(QString::fromLatin1(row.tool), R"({"garbage":[1,2]})", scope);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, Kind::InvalidRequest);
            const QString scopeName = scope == AgentControlScope::Pane ? QStringLiteral("Pane") : QStringLiteral("Tab");
            // For the first row and a pane caller this reads "Global scope is required for
            // tabs_create; current scope is Pane".
            EXPECT_EQ(outcome.message(), QStringLiteral("Global scope is required for ") + QLatin1String(row.tool) +
                                             QStringLiteral("; current scope is ") + scopeName);
            // A denied scope leaves two spans, one for the denial and one for the rejected call. A
            // call that passes the check leaves only its own, as the next test shows.
            EXPECT_EQ(spanResults(), QStringList({"scope_denied", "rejected"}));
            EXPECT_EQ(lastSpan().value("scope"), agentControlScopeRawValue(scope));
            EXPECT_FALSE(lastSpan().contains("target.profile.id"));
        }
    }
    // Checked once after the loop, since a write by any of the refused calls would still be in the
    // list.
    EXPECT_TRUE(writer->writes.isEmpty());
}

TEST_F(AgentControlMutationRouterTest, GlobalCallersPassTheScopeCheckWithoutASpanOfTheirOwn)
{
    const CallOutcome outcome = call("harnesses_set_enabled", R"({"harness":"codex","enabled":true})");
    ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
    EXPECT_EQ(spanResults(), QStringList({"succeeded"}));
}

// Runs one notification per case through the same call and varies how far its pane is from the
// caller: the caller's own pane, another pane in the same tab, or a pane in the other tab.
TEST_F(AgentControlMutationRouterTest, AcknowledgingIsOpenToEveryScopeWithinItsReach)
{
    auto notificationFor = [&](const std::shared_ptr<Pane>& pane, const std::shared_ptr<Tab>& owner) {
        PaneNotification entry;
        entry.id = Uuid::create();
        entry.paneID = pane->id();
        entry.paneName = pane->name();
        entry.tabID = owner->id();
        entry.tabName = owner->name();
        return entry;
    };
    struct Case {
        AgentControlScope scope;
        const char* target;
        bool allowed;
    };
    // Pane scope reaches only the caller's own pane, Tab scope also reaches the sibling but not
    // the other tab, and Global scope reaches the foreign pane as well.
    const Case cases[] = {
        {AgentControlScope::Pane, "own", true},      {AgentControlScope::Pane, "sibling", false},
        {AgentControlScope::Pane, "foreign", false}, {AgentControlScope::Tab, "sibling", true},
        {AgentControlScope::Tab, "foreign", false},  {AgentControlScope::Global, "foreign", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + agentControlScopeRawValue(c.scope).toStdString());
        const std::string target = c.target;
        const PaneNotification entry = target == "own"       ? notificationFor(ownPane, tab)
                                       : target == "sibling" ? notificationFor(siblingPane, tab)
                                                             : notificationFor(foreignPane, otherTab);
        // Replaces the whole list, so each case starts with exactly one notification even though a
        // refused case leaves its own behind.
        appState.setNotifications({entry});
        const CallOutcome outcome =
            call("notifications_acknowledge", "{\"notificationID\":\"" + Uuid::format(entry.id).toUtf8() + "\"}", c.scope);
        if (c.allowed) {
            ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
            EXPECT_EQ(outcome.result->value("acknowledgedNotificationID").toString(), Uuid::format(entry.id));
            // Acknowledging does more than clear the entry: the result names the notification's
            // pane and tab as the active ones.
            EXPECT_EQ(outcome.result->value("activePaneID").toString(), Uuid::format(entry.paneID));
            EXPECT_EQ(outcome.result->value("activeTabID").toString(), Uuid::format(entry.tabID));
            EXPECT_TRUE(appState.notifications().isEmpty());
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, Kind::InvalidRequest);
            EXPECT_EQ(outcome.message(), QStringLiteral("notifications_acknowledge target is outside scope"));
            EXPECT_EQ(appState.notifications().size(), 1);
        }
    }
}

// Covers three ways for a lookup to fail. A malformed ID and an unknown one give the same message,
// and a pane caller gets that message instead of a scope refusal. An entry that is listed but
// whose pane is gone counts as an invalid request, not as invalid parameters.
TEST_F(AgentControlMutationRouterTest, NotificationLookupsReportMissingBeforeScopeAndGoneTargets)
{
    const CallOutcome notUUID = call("notifications_acknowledge", R"({"notificationID":"nope"})", AgentControlScope::Pane);
    EXPECT_EQ(notUUID.message(), QStringLiteral("Notification was not found"));
    EXPECT_EQ(notUUID.error->kind, Kind::InvalidParams);
    const CallOutcome unknown = call("notifications_acknowledge",
                                     "{\"notificationID\":\"" + Uuid::format(Uuid::create()).toUtf8() + "\"}",
                                     AgentControlScope::Pane);
    EXPECT_EQ(unknown.message(), QStringLiteral("Notification was not found"));

    // Listed, but its pane has left the workspace.
    PaneNotification stale;
    stale.id = Uuid::create();
    // A new ID that belongs to no pane, next to a real tab ID, so the entry is found but its pane
    // is not.
    stale.paneID = Uuid::create();
    stale.tabID = tab->id();
    appState.setNotifications({stale});
    // The ID is sent in lower case, and the answer is about the missing target, so the
    // notification itself was matched.
    const CallOutcome gone = call("notifications_acknowledge",
                                  "{\"notificationID\":\"" + Uuid::format(stale.id).toLower().toUtf8() + "\"}");
    ASSERT_TRUE(gone.error);
    EXPECT_EQ(gone.error->kind, Kind::InvalidRequest);
    EXPECT_EQ(gone.message(), QStringLiteral("Notification target no longer exists"));
    EXPECT_EQ(appState.notifications().size(), 1);
}

// Separates two classes of failure. An unknown tool name is the caller's mistake, InvalidParams
// with a "rejected" span, while a missing required argument surfaces as InternalError with a
// "failed" span.
TEST_F(AgentControlMutationRouterTest, NamesMatchExactlyAndFailuresAreClassified)
{
    const CallOutcome wrongCase = call("Profiles_Create", R"({"name":"x","harness":"claude"})");
    ASSERT_TRUE(wrongCase.error);
    EXPECT_EQ(wrongCase.error->kind, Kind::InvalidParams);
    EXPECT_EQ(wrongCase.message(), QStringLiteral("Unknown Zenquil mutation tool"));
    EXPECT_EQ(spanResults(), QStringList({"rejected"}));

    resetSpans();
    const CallOutcome noArguments = call("profiles_create", QByteArray());
    ASSERT_TRUE(noArguments.error);
    EXPECT_EQ(noArguments.error->kind, Kind::InternalError);
    EXPECT_TRUE(noArguments.message().contains("name")) << noArguments.message().toStdString();
    EXPECT_EQ(spanResults(), QStringList({"failed"}));
    EXPECT_TRUE(appSettings.profiles().isEmpty());
}

TEST_F(AgentControlMutationRouterTest, ACancelledCallRunsNothingAndLeavesACancelledSpan)
{
    CancelToken cancel;
    // Cancelled before the call is made, so the outcome does not depend on timing.
    cancel.cancel();
    const CallOutcome outcome = call("profiles_create", R"({"name":"x","harness":"claude"})", AgentControlScope::Global,
                                     cancel);
    // Cancellation has a flag of its own and is not reported as an error.
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(appSettings.profiles().isEmpty());
    EXPECT_TRUE(writer->writes.isEmpty());
    EXPECT_EQ(spanResults(), QStringList({"cancelled"}));
}

TEST_F(AgentControlMutationRouterTest, LongFailureDescriptionsAreCutToTwoHundredCharacters)
{
    // A layout's icon message carries the icon name as sent, so it can be made long.
    const QString icon = QString(300, QLatin1Char('z'));
    // The layout has to get past the checks that come before the one on the icon, as the
    // assertions below expect the icon's message and no other.
    const QString field = QStringLiteral("custom:") + Uuid::format(Uuid::create());
    const QByteArray arguments = "{\"configuration\":{\"rows\":[],\"customFields\":[{\"id\":\"" + field.toUtf8() +
                                 "\",\"label\":\"L\",\"command\":\"true\",\"supportedHarnesses\":[\"claude\"],"
                                 "\"sfSymbol\":\"" + icon.toUtf8() + "\"}]}}";
    const CallOutcome outcome = call("status_lines_update_global", arguments);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::InternalError);
    // The fixed part of the message takes 48 characters, so 152 of the 300 letters are kept.
    EXPECT_EQ(outcome.message().size(), 200);
    EXPECT_TRUE(outcome.message().startsWith("Status-line custom field icon is not supported: zzz"))
        << outcome.message().toStdString();
    EXPECT_EQ(AgentControlMutationContext::truncatedDescription(QStringLiteral("short")), QStringLiteral("short"));
    // Whole characters: a flag is two code points but one character.
    const QString flags = QString(QStringLiteral("\U0001F1E9\U0001F1EA")).repeated(250);
    // Each flag is two code points of two UTF-16 units, so four units in a QString. Of 250 flags,
    // or 1000 units, the first 200 flags stay, which left() counts as 800 units. A cut at 200
    // units would keep only 50 flags.
    EXPECT_EQ(AgentControlMutationContext::truncatedDescription(flags), flags.left(200 * 4));
}

TEST_F(AgentControlMutationRouterTest, TheResultIsCompactTextAndTheSameStructuredContentWithoutNulls)
{
    const CallOutcome outcome = call("status_lines_update_global", R"({"configuration":{"rows":[]}})");
    ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
    EXPECT_EQ(outcome.structured, outcome.text);
    EXPECT_FALSE(outcome.text.contains('\n'));
    // A plain text search is enough here, because nothing in this small result contains the word
    // as part of a value.
    EXPECT_FALSE(outcome.text.contains("null"));
    QStringList keys = outcome.result->keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"cleanup", "operation", "status", "statusLineConfiguration"}));
    // A missing key would also give an empty array. The comparison of keys above shows that
    // "cleanup" is present, and this line that it is empty.
    EXPECT_EQ(outcome.result->value("cleanup").toArray().size(), 0);
}

// Ties three lists together: the catalogue names, the runnable tools and the scope table. All
// nineteen runnable keys are found among nineteen names, so the names are exactly those tools with
// no duplicate.
TEST_F(AgentControlMutationRouterTest, EveryRunnableToolIsACatalogueToolAndListedOnce)
{
    const QStringList names = AgentControlMutationRouter::mutationNames();
    EXPECT_EQ(names.size(), 19);
    // Every catalogue tool runs in this build.
    EXPECT_EQ(AgentControlMutationRouter::runnableTools().size(), 19);
    for (const ScopeRow& row : kScopeTable) {
        SCOPED_TRACE(row.tool);
        const auto& table = AgentControlMutationRouter::runnableTools();
        ASSERT_TRUE(table.contains(QLatin1String(row.tool)));
        EXPECT_EQ(table.value(QLatin1String(row.tool)).requiresGlobal, row.global);
    }
    for (const QString& name : AgentControlMutationRouter::runnableTools().keys())
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    EXPECT_EQ(router.tools(), AgentControlMutationToolCatalogue::tools());
}

} // namespace
} // namespace zenquil::routertest
