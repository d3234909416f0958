/*
 * Creates panes through two entry points, the sheet's PaneCreationFlow and the router's
 * "panes_create" call, against a real git repository with a fake launch, and checks that both
 * reach the expected result. A test passes a FrontEnd and a ref to create() or createAsking() and
 * gets an Outcome with the pane, the failure text, or both. The two paths share one AppState,
 * AppSettings, Tab and fake launch, so what one pass leaves behind is cleared, or avoided with a
 * new ref, before the next. Git options must be changed through useGit(), which hands the same
 * ones to both paths.
 */
#include "RouterFixture.h"

#include "Platform/Git/GitTestSupport.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Platform/Terminal/TerminalController.h"
#include "Workspace/NewPane/NewPaneFormModel.h"
#include "Workspace/NewPane/PaneCreationFlow.h"
#include "Workspace/PaneCreationRequest.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/WorkspaceTestDoubles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <functional>
#include <vector>

namespace zenquil::routertest {
namespace {

// Finishes without suspending, so a caller that awaits it carries on at once. The value is taken
// by copy so that it lives in the coroutine's own frame.
template <class T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// Answers the lookup as told, records each launch and accepts it with a controller. A real
// launch writes the tool's hook files, so a launch that never came wrote none.
class FrontEndFakeLaunch final : public PaneSetupLaunch {
public:
    // What one launch was given. The words are kept in order, because their position relative to
    // "--" matters.
    struct Call {
        QString folder;
        QStringList extraArgs;
    };
    QList<Call> calls;
    // The answer isInstalled() gives for every harness; set it to false to act out a tool that is
    // not on the PATH.
    bool installed = true;
    // Raw harness names in the order they were looked up, so a test can tell both which tool was
    // asked for and that it was asked for once.
    QStringList lookedUp;

    QCoro::Task<bool> isInstalled(Harness harness, QString) override
    {
        lookedUp << harnessRawValue(harness);
        return ready(installed);
    }

    bool launch(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>& pane, const QString& processDirectory,
                const QStringList& extraArgs, const QMap<QString, QString>&, AppSettings*) override
    {
        calls << Call{processDirectory, extraArgs};
        // The pane has its controller before true is returned, so a caller that sees the launch
        // accepted also finds a terminal on the pane.
        pane->installTerminalController(std::make_shared<TerminalController>());
        return true;
    }
};

// Picks the path inside create() and createAsking(): Sheet runs PaneCreationFlow directly, Tool
// sends a call through the router.
enum class FrontEnd { Sheet, Tool };

const char* nameOf(FrontEnd frontEnd)
{
    return frontEnd == FrontEnd::Sheet ? "New Pane sheet" : "panes_create";
}

// The New Pane sheet's flow and "panes_create" over one real repository: every rule where
// the two once differed, through each.
class PaneCreationFrontEndsTest : public zenquil::testing::GitTestBase {
protected:
    void SetUp() override
    {
        GitTestBase::SetUp();
        app = makeRepository();
        // The tab's folder is the repository itself, so the worktrees of its panes land under
        // `app`, where managedFolder() looks for them.
        tab = Tab::create(Uuid::create(), QStringLiteral("web"), app);
        appState.setTabs({tab});
        appState.setActiveTabID(tab->id());
        useGit(options());
        router.setPaneLaunch(launch);
        settings.setActiveTools({"claude", "codex", "cursor", "opencode"});
        // With every option catalogue emptied, the words a launch receives are the ones the test
        // asked for plus what the creation code adds itself. That is what allows a test to compare
        // the whole argument list.
        for (Harness h : allHarnesses())
            settings.setCliOptions(h, {});
        settings.setEnvVarOptions(Harness::Claude, {});
        settings.setEnvVarOptions(Harness::OpenCode, {});
    }

    // A failed sheet creation sets both members, since its pane stays in the tab in a failed
    // state. A failed tool call sets only `failure`.
    struct Outcome {
        std::shared_ptr<Pane> pane;
        // The failed pane's message (sheet) or the call's error (tool).
        QString failure;
    };

    // Creates a pane for `ref` through a front end, with these option words.
    Outcome create(FrontEnd frontEnd, const QString& ref, Harness harness = Harness::Claude,
                   const QStringList& words = {}, const std::function<void()>& whileRunning = {})
    {
        // The timer fires from the event loop that runs while the creation is awaited, so
        // `whileRunning` is called about every 10 ms in the middle of the work. Being a local, the
        // timer stops when this method returns; without a callback it is never started.
        QTimer poll;
        if (whileRunning) {
            QObject::connect(&poll, &QTimer::timeout, whileRunning);
            poll.start(10);
        }
        Outcome outcome;
        if (frontEnd == FrontEnd::Sheet) {
            PaneCreationRequest request;
            request.tab = tab;
            request.name = ref;
            request.harness = harness;
            request.extraArgs = words;
            PaneCreationFlow::Dependencies dependencies;
            dependencies.launch = launch;
            dependencies.gitOptions = gitOptions;
            // create() hands back the pane and its setup as separate things. The setup has to be
            // awaited before the pane's state is read below, or a failure that comes later would
            // be missed.
            PaneCreationFlow::Creation created = PaneCreationFlow(appState, settings, dependencies).create(request);
            zenquil::testing::awaitVoid(std::move(created.setup));
            outcome.pane = created.pane;
            if (outcome.pane && outcome.pane->setupState() && outcome.pane->setupState()->isFailed())
                outcome.failure = outcome.pane->setupState()->error();
            return outcome;
        }
        // The call built below carries no option words, so they go in through the settings: each
        // word becomes an available, default-enabled option of the harness. This replaces the
        // harness's catalogue and stays in force after the call; an empty `words` leaves an empty
        // catalogue.
        QList<CLIOptionConfig> catalogue;
        for (const QString& word : words) {
            CLIOptionConfig option;
            option.id = word;
            option.isAvailable = true;
            option.isDefaultEnabled = true;
            option.isUserAdded = true;
            catalogue << option;
        }
        settings.setCliOptions(harness, catalogue);
        // The JSON is put together as text and `ref` goes in as it is, so it must not hold
        // characters that JSON needs escaped, such as quotes or backslashes.
        const QByteArray arguments = "{\"tabID\":\"" + Uuid::format(tab->id()).toUtf8() + "\",\"harness\":\""
            + harnessRawValue(harness).toUtf8() + "\",\"worktreeRef\":\"" + ref.toUtf8() + "\"}";
        // The caller's pane id is freshly made and matches no pane of the tab; the tab's id and
        // name are the real ones.
        const AgentControlSource caller{Uuid::create(), QStringLiteral("agent"), tab->id(), tab->name(),
                                        AgentControlScope::Global};
        const CallOutcome called = QCoro::waitFor(
            later(router, QStringLiteral("panes_create"), QJsonDocument::fromJson(arguments).object(), caller, {}));
        // The pane is found through the reply's `paneID`, and only while the tab is still part of
        // the state. If the tab is gone and there was no error, both members stay empty.
        if (called.error)
            outcome.failure = called.message();
        else if (called.result && appState.tab(tab->id()))
            outcome.pane = tab->pane(*Uuid::parse(called.result->value("paneID").toString()));
        return outcome;
    }

    // What a caller can ask beyond the worktree: the sheet has a switch for Agent Control
    // (left where the form put it when not asked) and no base branch field.
    struct Ask {
        // Left empty, the call carries no "defaultBranch" member at all. It must be empty for the
        // sheet, which createAsking() checks.
        std::optional<QString> baseBranch;
        // Three cases: empty means not asked, while false and true are explicit choices. Empty and
        // false must stay apart, because a policy that asks can default to on.
        std::optional<bool> injection;
    };

    // Creates a Claude pane for `ref` the way a user or agent does it: through the New Pane
    // form's submission, or a "panes_create" call with the asked members.
    Outcome createAsking(FrontEnd frontEnd, const QString& ref, const Ask& ask)
    {
        Outcome outcome;
        if (frontEnd == FrontEnd::Sheet) {
            EXPECT_FALSE(ask.baseBranch) << "the sheet cannot ask for a base branch";
            NewPaneFormModel form(appState, settings, tab);
            // The form is prepared first and the choices are laid over it. The Agent Control
            // switch is touched only when asked, so otherwise the position the form gave it is
            // what gets submitted.
            form.prepareForPresentation();
            form.chooseHarness(Harness::Claude);
            form.setSessionInput(ref);
            if (ask.injection)
                form.setAgentControlInjectionEnabled(*ask.injection);
            EXPECT_TRUE(form.canSubmit());
            PaneCreationFlow::Dependencies dependencies;
            dependencies.launch = launch;
            dependencies.gitOptions = gitOptions;
            zenquil::testing::awaitVoid(PaneCreationFlow(appState, settings, dependencies).submit(form));
            // submit() does not hand back the pane, so the tab's last one is taken as the new one.
            // This holds only if earlier panes were closed: otherwise a submission that made no
            // pane would return an old one. Tests therefore call closeAllPanes() after each pass.
            if (!tab->panes().isEmpty())
                outcome.pane = tab->panes().last();
            if (outcome.pane && outcome.pane->setupState() && outcome.pane->setupState()->isFailed())
                outcome.failure = outcome.pane->setupState()->error();
            return outcome;
        }
        // The optional members are inserted only when asked, so the router can tell a missing
        // member from one that is false or blank.
        QJsonObject arguments{{"tabID", Uuid::format(tab->id())}, {"harness", "claude"}, {"worktreeRef", ref}};
        if (ask.baseBranch)
            arguments.insert("defaultBranch", *ask.baseBranch);
        if (ask.injection)
            arguments.insert("agentControlInjectionEnabled", *ask.injection);
        const AgentControlSource caller{Uuid::create(), QStringLiteral("agent"), tab->id(), tab->name(),
                                        AgentControlScope::Global};
        const CallOutcome called =
            QCoro::waitFor(later(router, QStringLiteral("panes_create"), arguments, caller, {}));
        if (called.error)
            outcome.failure = called.message();
        else if (called.result)
            outcome.pane = tab->pane(*Uuid::parse(called.result->value("paneID").toString()));
        return outcome;
    }

    // Goes through the whole record and lets later matches replace earlier ones, so the newest
    // event of that name wins. The result is empty if none was recorded since the last
    // clearEvents().
    std::optional<TracingService::RecordedEvent> lastEvent(const QString& name) const
    {
        std::optional<TracingService::RecordedEvent> found;
        for (const TracingService::RecordedEvent& event : doubles.events()) {
            if (event.name == name)
                found = event;
        }
        return found;
    }

    void closeAllPanes()
    {
        // Loops over a copy of the list, because closePane() changes the tab's own list during the
        // loop.
        const QList<std::shared_ptr<Pane>> panes = tab->panes();
        for (const std::shared_ptr<Pane>& pane : panes)
            tab->closePane(pane);
    }

    void useGit(const GitCommandRunner::Options& git)
    {
        // The sheet path reads `gitOptions` at each creation, whereas the router is told once,
        // here. Setting only one of them would run the two front ends with different git options.
        gitOptions = git;
        router.setGitOptions(git);
    }

    // Follows the current value of `app`, so it is usable only after SetUp(). For "busy" it is
    // `.zenquil/worktrees/busy` under the repository, the place where one test adds a checkout by
    // hand.
    QString managedFolder(const QString& name) const { return Tab::worktreeDirectoryURL(app, name); }

    zenquil::testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    std::shared_ptr<SwitchableSettingsWriter> writer = std::make_shared<SwitchableSettingsWriter>();
    // Built from the members above it, so it must stay declared after them: members are
    // constructed in declaration order and destroyed in reverse.
    AgentControlMutationRouter router{appState, settings, writer, tracing};
    std::shared_ptr<FrontEndFakeLaunch> launch = std::make_shared<FrontEndFakeLaunch>();
    std::optional<GitCommandRunner::Options> gitOptions;
    QString app;
    std::shared_ptr<Tab> tab;
};

const std::vector<FrontEnd> kFrontEnds{FrontEnd::Sheet, FrontEnd::Tool};

TEST_F(PaneCreationFrontEndsTest, TheSessionNameGoesInFrontOfTheOptionsAndTheSessionIsWrittenOnce)
{
    // This setting is what adds the "--name" pair that the test expects in front of the option
    // words.
    settings.setAutoSetSessionName(true);
    for (FrontEnd frontEnd : kFrontEnds) {
        SCOPED_TRACE(nameOf(frontEnd));
        // Each pass needs its own ref, because the first pass's pane is still open on its checkout
        // when the second one runs.
        const QString ref = frontEnd == FrontEnd::Sheet ? "one" : "two";
        launch->calls.clear();
        // The saver's count runs on across passes, so the check below is on the difference:
        // exactly one more save per creation.
        const int savesBefore = doubles.sessionSaver->saves();

        const Outcome outcome = create(frontEnd, ref, Harness::Claude, {"--verbose", "--"});

        ASSERT_TRUE(outcome.pane) << outcome.failure.toStdString();
        ASSERT_EQ(launch->calls.size(), 1);
        // After a "--" the name would be read as a prompt.
        EXPECT_EQ(launch->calls[0].extraArgs, (QStringList{"--name", "web/" + ref, "--verbose", "--"}));
        EXPECT_EQ(launch->calls[0].folder, managedFolder(ref));
        EXPECT_EQ(appState.activePaneID(), outcome.pane->id());
        EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore + 1);
    }
}

TEST_F(PaneCreationFrontEndsTest, ACheckoutAnotherPaneUsesIsRefused)
{
    QDir().mkpath(app + "/.zenquil");
    // Makes the checkout at the managed path first and then opens a pane on it, so asking for
    // "busy" leads to a folder already in use.
    git(app, {"worktree", "add", "-q", "-b", "busy", ".zenquil/worktrees/busy"});
    const auto other = zenquil::testing::addPane(tab, "busy", Harness::Codex, managedFolder("busy"));
    struct Row {
        FrontEnd frontEnd;
        QString message;
    };
    // The two texts differ only in the full stop that ends the sheet's message.
    const std::vector<Row> rows{
        {FrontEnd::Sheet, "A pane with this worktree is already open."},
        {FrontEnd::Tool, "A pane with this worktree is already open"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(nameOf(row.frontEnd));
        const Outcome outcome = create(row.frontEnd, "busy", Harness::Codex);
        EXPECT_EQ(outcome.failure, row.message);
        EXPECT_TRUE(launch->calls.isEmpty());
        // The sheet's failed pane goes before the next front end tries.
        for (const std::shared_ptr<Pane>& pane : tab->panes()) {
            // `other` must stay open, since it is what makes the next front end meet the same
            // conflict.
            if (pane != other)
                tab->closePane(pane);
        }
    }
    // Refusing the new pane must not remove the checkout, which still belongs to the other pane.
    EXPECT_TRUE(QFileInfo::exists(managedFolder("busy")));
}

TEST_F(PaneCreationFrontEndsTest, AMissingToolIsFoundBeforeAnyWorktreeOrHookFileIsMade)
{
    launch->installed = false;
    const QString message =
        "Cursor (agent) binary not found in PATH. Install Cursor or check your shell configuration.";
    for (FrontEnd frontEnd : kFrontEnds) {
        SCOPED_TRACE(nameOf(frontEnd));
        launch->lookedUp.clear();
        // The git command count is taken before the creation and must be unchanged after it, which
        // shows that the tool lookup comes ahead of any git work.
        const qsizetype gitBefore = gitCommands().size();

        const Outcome outcome = create(frontEnd, "fresh", Harness::Cursor);

        EXPECT_EQ(outcome.failure, message);
        EXPECT_EQ(launch->lookedUp, QStringList{"cursor"});
        EXPECT_EQ(gitCommands().size(), gitBefore);
        EXPECT_FALSE(QFileInfo::exists(managedFolder("fresh")));
        // Even the parent folder of the worktrees must be absent, so a directory created early
        // would be noticed too.
        EXPECT_FALSE(QFileInfo::exists(app + "/.zenquil"));
        EXPECT_TRUE(launch->calls.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/.cursor"));
        // Only the sheet leaves a failed pane behind. It is closed here so that the check for an
        // empty tab holds for both, and so that the tool's pass starts with no panes.
        if (frontEnd == FrontEnd::Sheet) {
            ASSERT_TRUE(outcome.pane);
            tab->closePane(outcome.pane);
        }
        EXPECT_TRUE(tab->panes().isEmpty());
    }
}

TEST_F(PaneCreationFrontEndsTest, AWorktreeMadeForATabClosedMeanwhileIsRemoved)
{
    // git makes the worktree, then takes a moment to return.
    QDir().mkpath(path("bin"));
    // For `worktree add` the script runs the real git and then turns into a one second sleep, so
    // the checkout is on disk while the command still counts as running. The 10 ms poll in
    // create() has that second to notice the checkout and close the tab. A failing git passes its
    // exit code on at once, and every other command goes straight to the real git.
    const GitCommandRunner::Options slow = options(zenquil::testing::writeScript(
        path("bin"), "git",
        "if [ \"$1\" = worktree ] && [ \"$2\" = add ]; then /usr/bin/git \"$@\" || exit $?; exec sleep 1; fi\n"
        "exec /usr/bin/git \"$@\""));
    useGit(slow);
    for (FrontEnd frontEnd : kFrontEnds) {
        SCOPED_TRACE(nameOf(frontEnd));
        // The previous pass closed its tab, so each pass adds a new one and makes it active.
        tab = Tab::create(Uuid::create(), QStringLiteral("web"), app);
        appState.appendTab(tab);
        appState.setActiveTabID(tab->id());
        const QString ref = frontEnd == FrontEnd::Sheet ? "late-sheet" : "late-tool";
        // A separate reference to this pass's tab, used by the callback and by the checks after
        // the tab has left the state.
        const std::shared_ptr<Tab> closing = tab;

        const Outcome outcome = create(frontEnd, ref, Harness::Codex, {}, [&] {
            // Waits until the checkout is really there, so the close falls between making the
            // worktree and using it. Once the tab is closed the first condition is false, and
            // later ticks do nothing.
            if (appState.tab(closing->id()) && WorktreeResolver::isWorktreeCheckout(managedFolder(ref)))
                appState.closeTab(closing);
        });

        EXPECT_FALSE(appState.tab(closing->id()));
        EXPECT_TRUE(launch->calls.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(managedFolder(ref)));
        // Removing the folder alone would leave git's own record of the worktree, so that list is
        // checked as well.
        EXPECT_FALSE(git(app, {"worktree", "list", "--porcelain"}).contains(ref));
        if (frontEnd == FrontEnd::Tool) {
            EXPECT_EQ(outcome.failure, QStringLiteral("Tab was not found"));
        }
    }
}

// The span names where the branch came from, whichever front end asked; the tool once
// resolved the branch itself and passed it on, so every branch it used read "request".
TEST_F(PaneCreationFrontEndsTest, TheBaseBranchSpanNamesTheBranchsSourceForEachFrontEnd)
{
    // The global default that applies when neither the call nor the tab names a branch.
    settings.setDefaultBranch(QStringLiteral("trunk"));
    struct Row {
        const char* name;
        std::optional<QString> asked;
        std::optional<QString> tabOverride;
        bool defaultEnabled;
        QString branch, source;
        std::vector<FrontEnd> frontEnds;
    };
    // The rows follow the order of precedence: the call's branch, the tab's override, the global
    // default, then none. A blank ask and an empty override both count as not given and fall
    // through to the next source. A branch that was asked for is recorded as it came: " dev "
    // keeps its spaces.
    const std::vector<Row> rows{
        {"asked", QString(" dev "), QString("release"), true, " dev ", "request", {FrontEnd::Tool}},
        {"blank ask", QString("   "), QString("release"), true, "release", "tab-override", {FrontEnd::Tool}},
        {"tab override", std::nullopt, QString("release"), true, "release", "tab-override", kFrontEnds},
        {"empty override", std::nullopt, QString(""), true, "trunk", "global-default", kFrontEnds},
        {"global default", std::nullopt, std::nullopt, true, "trunk", "global-default", kFrontEnds},
        {"none", std::nullopt, std::nullopt, false, "", "none", kFrontEnds},
    };
    // Runs on over all rows and front ends, so each creation gets its own ref: the two tool-only
    // rows use base1 and base2, and the first row with both front ends uses base3 and base4.
    int n = 0;
    for (const Row& row : rows) {
        for (FrontEnd frontEnd : row.frontEnds) {
            SCOPED_TRACE(std::string(row.name) + " through " + nameOf(frontEnd));
            // Set on every pass, also when the row has no override, so that the value of an
            // earlier row does not carry over.
            tab->setBaseBranchOverride(row.tabOverride);
            settings.setIsDefaultBranchEnabled(row.defaultEnabled);
            // Without this, lastEvent() could find the span of an earlier pass when the current
            // one records none.
            doubles.clearEvents();
            const QString ref = QStringLiteral("base%1").arg(++n);

            // A branch git does not have fails the pane afterwards; the span comes first.
            const Outcome outcome = createAsking(frontEnd, ref, Ask{row.asked, std::nullopt});

            const auto span = lastEvent("tab.worktree.base_branch_resolved");
            ASSERT_TRUE(span);
            EXPECT_EQ(span->attributes.value("base.branch"), row.branch);
            EXPECT_EQ(span->attributes.value("base.branch.source"), row.source);
            EXPECT_EQ(span->attributes.value("pane.name"), ref);
            closeAllPanes();
        }
    }
}

// Every span a creation records with a pane belongs to the pane it makes, so it goes to that
// pane's trace file. The tool adds its pane only once the worktree is settled, and its first
// spans once carried an empty id: a trace file of their own, "<name>-.jsonl".
TEST_F(PaneCreationFrontEndsTest, EveryCreationSpanCarriesThePanesOwnIdForEachFrontEnd)
{
    struct Row {
        const char* name;
        FrontEnd frontEnd;
        std::optional<QString> baseBranch;
        // False where the creation fails before a pane exists; then there is no pane to compare
        // the recorded id with.
        bool madePane;
    };
    const std::vector<Row> rows{
        {"made through the sheet", FrontEnd::Sheet, std::nullopt, true},
        {"made through the tool", FrontEnd::Tool, std::nullopt, true},
        // A base branch git does not have: the tool fails before any pane exists.
        {"refused by the tool", FrontEnd::Tool, QString("no-such-base"), false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        doubles.clearEvents();
        const Outcome outcome =
            createAsking(row.frontEnd, QStringLiteral("spans%1").arg(++n), Ask{row.baseBranch, std::nullopt});
        ASSERT_EQ(bool(outcome.pane), row.madePane) << outcome.failure.toStdString();

        // Gathers the distinct ids over all events that carry "pane.id". One single entry means
        // that they agree, and an empty id would show up as an entry of its own.
        QSet<QString> ids;
        QStringList named;
        for (const TracingService::RecordedEvent& event : doubles.events()) {
            if (!event.attributes.contains("pane.id"))
                continue;
            ids.insert(event.attributes.value("pane.id"));
            named << event.name;
        }
        // This span is recorded before the tool adds its pane. Requiring it makes sure the id
        // check covers the early spans and not just those that follow the pane.
        EXPECT_TRUE(named.contains("tab.worktree.base_branch_resolved")) << named.join(", ").toStdString();
        ASSERT_EQ(ids.size(), 1) << named.join(", ").toStdString();
        const QString id = *ids.cbegin();
        // Catches the case where every span agrees on an empty or malformed id, and is the only
        // check on the id's value in the row without a pane.
        EXPECT_TRUE(Uuid::parse(id)) << id.toStdString();
        if (outcome.pane) {
            EXPECT_EQ(id, Uuid::format(outcome.pane->id()));
        }
        closeAllPanes();
    }
}

// The policy decides where it does; where it asks, the caller's choice, else the policy's
// own default. The sheet's switch starts at that default.
TEST_F(PaneCreationFrontEndsTest, TheInjectionPolicyDecidesAgentControlTheSameForEachFrontEnd)
{
    using P = AgentControlInjectionPolicy;
    struct Row {
        P policy;
        // The expected result for no choice, off and on. With AskOn these are true, false and
        // true: the default holds until the caller says otherwise. Always and Never give the same
        // result in all three.
        bool notAsked, askedOff, askedOn;
    };
    const std::vector<Row> rows{
        {P::Always, true, true, true},
        {P::Never, false, false, false},
        {P::AskOn, true, false, true},
        {P::AskOff, false, false, true},
    };
    // The order must match the three columns of Row, since one index reads both this list and
    // `expected`.
    const std::vector<std::optional<bool>> asks{std::nullopt, false, true};
    int n = 0;
    for (const Row& row : rows) {
        settings.setAgentControlInjectionPolicy(row.policy);
        const bool expected[] = {row.notAsked, row.askedOff, row.askedOn};
        for (FrontEnd frontEnd : kFrontEnds) {
            for (size_t i = 0; i < asks.size(); ++i) {
                SCOPED_TRACE(agentControlInjectionPolicyRawValue(row.policy).toStdString() + " through "
                             + nameOf(frontEnd) + ", asked "
                             + (asks[i] ? (*asks[i] ? "on" : "off") : "nothing"));
                const Outcome outcome =
                    createAsking(frontEnd, QStringLiteral("inject%1").arg(++n), Ask{std::nullopt, asks[i]});

                ASSERT_TRUE(outcome.pane) << outcome.failure.toStdString();
                // The decision is checked in two places, on the pane itself and in the recorded
                // event, so that the trace cannot disagree with what the pane does.
                EXPECT_EQ(outcome.pane->agentControlInjectionEnabled(), expected[i]);
                const auto decided = lastEvent("agent_control.injection_decision.resolved");
                ASSERT_TRUE(decided);
                EXPECT_EQ(decided->attributes.value("agent_control.enabled"),
                          expected[i] ? QStringLiteral("true") : QStringLiteral("false"));
                closeAllPanes();
            }
        }
    }
}

} // namespace
} // namespace zenquil::routertest
