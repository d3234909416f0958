/*
 * Checks what creating a pane settles before any work on a worktree: the option words, the
 * environment and the refusals. The fixture installs a small catalogue of options and variables
 * for Claude; two tests call the resolving functions directly with a profile and inputs, and the
 * last one sends whole "panes_create" calls through the router. errorOf() turns a thrown
 * MCPException into a value, so kind and text can be compared. The expected words follow from the
 * order and flags of the fixture's catalogue, so a change there changes the expectations.
 */
#include "RouterFixture.h"

#include "AgentControl/Router/AgentControlPaneCreation.h"
#include "Workspace/WorkspaceTestDoubles.h"

namespace zenquil::routertest {
namespace {

using Kind = MCPError::Kind;

CLIOptionConfig option(const QString& id, bool available, bool defaultOn, bool takesValue = false)
{
    CLIOptionConfig o;
    o.id = id;
    o.isAvailable = available;
    o.isDefaultEnabled = defaultOn;
    o.isUserAdded = true;
    o.customIsStringType = takesValue;
    return o;
}

EnvVarConfig variable(const QString& id, bool appControlled = false)
{
    EnvVarConfig v;
    v.id = id;
    v.isAvailable = true;
    v.isAppControlled = appControlled;
    return v;
}

// Without a value the field stays unset, which differs from passing a blank string. The
// initialiser goes by position and so relies on the order of the struct's fields.
AgentControlCLIOptionInput input(const QString& id, bool enabled, std::optional<QString> value = std::nullopt)
{
    return AgentControlCLIOptionInput{id, enabled, std::move(value), std::nullopt};
}

// What "panes_create" decides before git runs: profile, option words, environment, default
// branch and injection, and the refusals that end the call before anything changes.
class AgentControlPaneCreationTest : public RouterFixture {
protected:
    // The order of the options matters, as the words come out in it. "--alpha" and "--gamma" are
    // on by default, "--beta" is off and takes a value, and "--hidden" is on by default but
    // unavailable. "OWNED" is the variable a caller may not set.
    AgentControlPaneCreationTest()
    {
        appSettings.setCliOptions(Harness::Claude, {option("--alpha", true, true), option("--beta", true, false, true),
                                                       option("--hidden", false, true), option("--gamma", true, true)});
        appSettings.setEnvVarOptions(Harness::Claude, {variable("FOO"), variable("BAR"), variable("OWNED", true)});
    }

    MCPError errorOf(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const MCPException& e) {
            return e.error();
        }
        // Reached only when nothing was thrown. The test is marked as failed, and the empty error
        // lets the caller's comparisons run on.
        ADD_FAILURE() << "no error";
        return MCPError::internalError(QString());
    }

    // Built from the base fixture's objects, which are constructed before this member; the writer
    // has to be set by then because it is dereferenced here.
    AgentControlMutationContext context{appState, appSettings, *writer, tracing};
    testing::ScopedWorkspaceDoubles doubles;
};

TEST_F(AgentControlPaneCreationTest, OptionWordsFollowTheCatalogueFromProfileOrDefaultsAndInputs)
{
    Profile profile = addProfile(QStringLiteral("P"));
    // Listed in another order than the catalogue, with spaces around the value and with one option
    // the catalogue lacks. The result should be in catalogue order, with "b" trimmed and the
    // unknown option dropped.
    profile.cliOptions = {{QStringLiteral("--beta"), true, QStringLiteral(" b "), std::nullopt, false},
                          {QStringLiteral("--gamma"), true, std::nullopt, std::nullopt, false},
                          {QStringLiteral("--hidden"), true, std::nullopt, std::nullopt, false},
                          {QStringLiteral("--not-in-catalogue"), true, std::nullopt, std::nullopt, false}};
    struct Row {
        const char* name;
        bool withProfile;
        QList<AgentControlCLIOptionInput> inputs;
        QStringList words;
    };
    // In the second row "--beta" is switched on with "x" and "--alpha" off, while "--gamma" stays
    // on by default, which gives "--beta x --gamma" whatever the order of the inputs. In the last
    // row the blank value replaces the profile's "b", so the flag stands without a value.
    const std::vector<Row> rows{
        {"catalogue defaults, shown only", false, {}, {"--alpha", "--gamma"}},
        {"inputs in reverse order", false, {input("--beta", true, "x"), input("--alpha", false)}, {"--beta", "x", "--gamma"}},
        {"a later input wins", false, {input("--beta", true, "x"), input("--beta", false)}, {"--alpha", "--gamma"}},
        {"the profile as stored, hidden included", true, {}, {"--beta", "b", "--hidden", "--gamma"}},
        {"an input turns a profile option off", true, {input("--gamma", false)}, {"--beta", "b", "--hidden"}},
        {"a blank value leaves the flag alone", true, {input("--beta", true, "  ")}, {"--beta", "--hidden", "--gamma"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A profile replaces the catalogue defaults instead of adding to them: "--alpha" is on by
        // default, but this profile does not list it, so it stays out.
        const std::optional<Profile> chosen = row.withProfile ? std::optional<Profile>(profile) : std::nullopt;
        EXPECT_EQ(AgentControlPaneCreation::resolveOptions(context, row.inputs, chosen, Harness::Claude), row.words);
    }

    const MCPError unknown = errorOf([&] {
        AgentControlPaneCreation::resolveOptions(context, QList{input("--nope", true)}, std::nullopt, Harness::Claude);
    });
    EXPECT_EQ(unknown.kind, Kind::InvalidParams);
    EXPECT_EQ(unknown.detail, QStringLiteral("Unknown CLI option: --nope"));
    // A stored profile may still carry an unavailable option, as the table above shows, but naming
    // it in an input is refused.
    const MCPError hidden = errorOf([&] {
        AgentControlPaneCreation::resolveOptions(context, QList{input("--hidden", true)}, std::nullopt, Harness::Claude);
    });
    EXPECT_EQ(hidden.detail, QStringLiteral("CLI option --hidden is unavailable for Claude Code"));
}

TEST_F(AgentControlPaneCreationTest, EnvironmentStartsFromTheProfileAndInputsSetOrRemove)
{
    Profile profile = addProfile(QStringLiteral("P"));
    profile.envVars = {{QStringLiteral("FOO"), true, QStringLiteral("1"), false},
                       {QStringLiteral("BAR"), false, QStringLiteral("2"), false},
                       {QStringLiteral("EMPTY"), true, QString(), false}};
    using Env = QMap<QString, QString>;
    // Only FOO comes through: BAR is switched off, and EMPTY is enabled but has no value and no
    // place in the catalogue.
    EXPECT_EQ(AgentControlPaneCreation::resolveEnvironment(context, std::nullopt, profile, Harness::Claude),
              (Env{{"FOO", "1"}}));
    EXPECT_EQ(AgentControlPaneCreation::resolveEnvironment(context, std::nullopt, std::nullopt, Harness::Claude), Env{});
    // Switching FOO off removes the profile's value and ignores the one sent along. BAR is
    // switched on with an empty string, which is kept as its value and not taken as absent.
    const QList<AgentControlEnvironmentInput> inputs{{"FOO", false, "ignored"}, {"BAR", true, ""}};
    EXPECT_EQ(AgentControlPaneCreation::resolveEnvironment(context, inputs, profile, Harness::Claude),
              (Env{{"BAR", ""}}));

    const MCPError owned = errorOf([&] {
        AgentControlPaneCreation::resolveEnvironment(context, QList<AgentControlEnvironmentInput>{{"OWNED", true, "x"}},
                                                     std::nullopt, Harness::Claude);
    });
    // A variable that exists but belongs to the application is an invalid request, while one the
    // harness does not know is invalid parameters.
    EXPECT_EQ(owned.kind, Kind::InvalidRequest);
    EXPECT_EQ(owned.detail, QStringLiteral("App-controlled environment variables cannot be overridden"));
    // Codex has no variables at all.
    const MCPError codex = errorOf([&] {
        AgentControlPaneCreation::resolveEnvironment(context, QList<AgentControlEnvironmentInput>{{"FOO", true, "x"}},
                                                     std::nullopt, Harness::Codex);
    });
    EXPECT_EQ(codex.kind, Kind::InvalidParams);
    EXPECT_EQ(codex.detail, QStringLiteral("Unknown environment variable: FOO"));
}

TEST_F(AgentControlPaneCreationTest, RefusalsComeBeforeAnyChangeOrGit)
{
    // Only Claude is active, so Codex is refused as unavailable even though it is a real harness.
    appSettings.setActiveTools({QStringLiteral("claude")});
    const Profile codexProfile = addProfile(QStringLiteral("C"), Harness::Codex);
    const QByteArray target = "\"tabID\":\"" + Uuid::format(tab->id()).toUtf8() + "\"";
    struct Row {
        AgentControlScope scope;
        QByteArray members;
        Kind kind;
        const char* message;
    };
    // Each row has one cause for refusal and names an existing tab, so the message can be tied to
    // that cause. In the last row the JSON escapes decode to a newline and a tab, so the reference
    // holds only white space without being empty.
    const std::vector<Row> rows{
        {AgentControlScope::Pane, R"("harness":"claude","worktreeRef":"x")", Kind::InvalidRequest,
         "Pane scope cannot create another pane"},
        {AgentControlScope::Global, R"("harness":"shell","worktreeRef":"x")", Kind::InvalidParams,
         "Harness is unavailable for pane creation"},
        {AgentControlScope::Global, R"("harness":"codex","worktreeRef":"x")", Kind::InvalidParams,
         "Harness is unavailable for pane creation"},
        {AgentControlScope::Global, R"("harness":"claude","worktreeRef":"x","profileID":"nope")", Kind::InvalidParams,
         "Profile was not found"},
        {AgentControlScope::Global,
         R"("harness":"claude","worktreeRef":"x","profileID":")" + Uuid::format(codexProfile.id).toUtf8() + "\"",
         Kind::InvalidParams, "Profile harness does not match"},
        {AgentControlScope::Global, "\"harness\":\"claude\",\"worktreeRef\":\" \\n\\t \"", Kind::InvalidParams,
         "Worktree reference must not be empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        resetSpans();
        const CallOutcome outcome = call("panes_create", "{" + target + "," + row.members + "}", row.scope);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, row.kind);
        EXPECT_EQ(outcome.message(), QLatin1String(row.message));
        EXPECT_EQ(spanResults(), QStringList({"rejected"}));
    }
    // A tab caller reaches only its own tab.
    const CallOutcome outside = call("panes_create",
                                     "{\"tabID\":\"" + Uuid::format(otherTab->id()).toUtf8() +
                                         R"(","harness":"claude","worktreeRef":"x"})",
                                     AgentControlScope::Tab);
    // The other tab exists, so this refusal is about reach and not about a tab that was not found.
    ASSERT_TRUE(outside.error);
    EXPECT_EQ(outside.message(), QStringLiteral("panes_create target is outside scope"));
    // Looks back over all the calls above: the tab still has just the caller's own pane and its
    // sibling, and no session was saved.
    EXPECT_EQ(tab->panes().size(), 2);
    EXPECT_EQ(doubles.sessionSaver->saves(), 0);
}

} // namespace
} // namespace zenquil::routertest
