/*
 * Drives the tabs_delete, panes_delete and panes_create tools through the router and checks what
 * becomes of git worktrees, panes and the reported result. The fixture opens a real clone as a
 * tab, and its call() sends JSON arguments to the router and blocks until the outcome arrives.
 * Launches end in FakeLaunch, which records what it was given, so the arguments and environment
 * can be compared. The tests hold the returned outcome against the panes and tabs in AppState and
 * against the disk and git's own worktree list. Two of them put a script in place of git that
 * pauses once a worktree is made, so a timer can cancel the call or close the tab halfway.
 */
#include "RouterFixture.h"

#include "Platform/Git/GitTestSupport.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Platform/Process/ProcessTestSupport.h"
#include "Platform/Terminal/TerminalController.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/WorkspaceTestDoubles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>

namespace zenquil::routertest {
namespace {

using Kind = MCPError::Kind;

// The quotes are part of the result, so the ID can be spliced straight into JSON text and callers
// must not add their own.
QByteArray quotedID(const QUuid& id)
{
    return "\"" + Uuid::format(id).toUtf8() + "\"";
}

// Records each launch and accepts it by installing a controller.
class FakeLaunch final : public PaneSetupLaunch {
public:
    // Filled in before accept is looked at, so a refused launch is recorded as well.
    struct Call {
        QUuid paneID;
        QString folder;
        QStringList extraArgs;
        QMap<QString, QString> extraEnvVars;
    };
    QList<Call> calls;
    // Set to false to make later launches fail with a setup state on the pane.
    bool accept = true;

    bool launch(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>& pane, const QString& processDirectory,
                const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars, AppSettings*) override
    {
        calls << Call{pane->id(), processDirectory, extraArgs, extraEnvVars};
        if (!accept) {
            // The failure text has to be on the pane before false is returned: the failed-launch
            // test expects this same sentence as the tool's error.
            pane->setSetupState(PaneSetupState::failed(QStringLiteral("Agent Control is unavailable.")));
            return false;
        }
        pane->installTerminalController(std::make_shared<TerminalController>());
        return true;
    }
};

// A clone "app" of a local origin, opened as the only tab "web", with real git.
class AgentControlWorktreeToolsTest : public zenquil::testing::GitTestBase {
protected:
    void SetUp() override
    {
        GitTestBase::SetUp();
        // The repository comes first because the tab is opened on its path and managedFolder()
        // builds on it.
        app = makeRepository();
        tab = Tab::create(Uuid::create(), QStringLiteral("web"), app);
        appState.setTabs({tab});
        appState.setActiveTabID(tab->id());
        router.setGitOptions(options());
        router.setPaneLaunch(launch);
        appSettings.setActiveTools({QStringLiteral("claude"), QStringLiteral("codex")});
        // With this on, the launch arguments start with a --name pair. It is off here, and the
        // test that checks that pair turns it on itself.
        appSettings.setAutoSetSessionName(false);
    }

    // Each call gets a new source ID but names the fixture's tab as its origin, so SetUp must have
    // made the tab.
    AgentControlSource caller(AgentControlScope scope = AgentControlScope::Global) const
    {
        return AgentControlSource{Uuid::create(), QStringLiteral("agent"), tab->id(), tab->name(), scope};
    }

    // Waiting runs an event loop, which is what lets a QTimer set up by a test fire while the tool
    // is still at work. Text that is not valid JSON becomes an empty object here, so a slip in a
    // test's arguments shows up as missing parameters and not as a parse error.
    CallOutcome call(const QString& name, const QByteArray& arguments, CancelToken cancel = {},
                     AgentControlScope scope = AgentControlScope::Global)
    {
        return QCoro::waitFor(
            later(router, name, QJsonDocument::fromJson(arguments).object(), caller(scope), std::move(cancel)));
    }

    // The members are pasted in after a comma, so they must be at least one complete JSON member,
    // without outer braces or a trailing comma, such as "worktreeRef":"login".
    CallOutcome createPane(const QByteArray& members, CancelToken cancel = {})
    {
        return call("panes_create", "{\"tabID\":" + quotedID(tab->id()) + ",\"harness\":\"claude\"," + members + "}",
                    std::move(cancel));
    }

    // Only works out the path for the fixture's repository; the folder need not exist.
    QString managedFolder(const QString& name) const { return Tab::worktreeDirectoryURL(app, name); }

    // A pane in `owner` running in a managed worktree that real git made.
    std::shared_ptr<Pane> managedPane(const std::shared_ptr<Tab>& owner, const QString& name)
    {
        QDir().mkpath(owner->directory() + QStringLiteral("/.zenquil"));
        // The relative path must lead to the same folder that Tab::worktreeDirectoryURL gives,
        // because the pane below is told the latter. Since -b creates the branch, a name can be
        // used only once per repository.
        git(owner->directory(), {"worktree", "add", "-q", "-b", name, ".zenquil/worktrees/" + name});
        auto pane = zenquil::testing::addPane(owner, name, Harness::Claude,
                                              Tab::worktreeDirectoryURL(owner->directory(), name));
        // Set by hand because this pane does not come from panes_create, which is expected to set
        // the flag itself.
        pane->setWorktreeIsManaged(true);
        return pane;
    }

    // A plain substring search in git's list, so a folder whose path is the beginning of another
    // listed path would match too. Names used together in a test should not be prefixes of each
    // other.
    bool listed(const QString& folder) { return git(app, {"worktree", "list", "--porcelain"}).contains(folder); }
    // Looks through the recorded commands for the two that change worktrees; a worktree list does
    // not count.
    bool ranWorktreeChange()
    {
        const QString all = gitCommands().join('\n');
        return all.contains("worktree add") || all.contains("worktree remove");
    }
    // Results come in the order they were recorded, so last() belongs to the latest mutation.
    // Calling last() needs at least one such event.
    QStringList mutationResults()
    {
        QStringList out;
        for (const auto& event : tracing.recordedEventsForTesting()) {
            if (event.name == QLatin1String("agent_control.mutation"))
                out << event.attributes.value(QStringLiteral("result"));
        }
        return out;
    }

    // Members are built from top to bottom and destroyed in reverse, so the doubles are in place
    // before AppState is made and are still there when the router goes.
    zenquil::testing::ScopedWorkspaceDoubles doubles;
    zenquil::testing::ScopedPaneRelaunchSupport relaunch;
    AppState appState;
    AppSettings appSettings;
    std::shared_ptr<SwitchableSettingsWriter> writer = std::make_shared<SwitchableSettingsWriter>();
    // Built from the members above it and the base class's tracing, so it must stay below them.
    AgentControlMutationRouter router{appState, appSettings, writer, tracing};
    // Shared with the router in SetUp; tests keep this handle to read the calls and to switch
    // accept.
    std::shared_ptr<FakeLaunch> launch = std::make_shared<FakeLaunch>();
    QString app;
    std::shared_ptr<Tab> tab;
};

// Keep and Delete as settings override the argument, while Ask takes the argument and refuses when
// it is absent or misspelt. For example, Keep with "delete" must give "kept" for both managed
// panes, and one decision covers the whole tab.
TEST_F(AgentControlWorktreeToolsTest, TheCleanupSettingAndArgumentDecideOnceForEveryManagedPane)
{
    struct Row {
        WorktreeCleanupBehavior setting;
        const char* cleanup; // null: not given
        const char* outcome; // "kept", "deleted", or the refusal
        // Read only in rows that expect a refusal; the others leave the default unused.
        Kind kind = Kind::InvalidRequest;
    };
    const Row rows[] = {
        {WorktreeCleanupBehavior::Keep, "delete", "kept"},
        {WorktreeCleanupBehavior::Delete, "keep", "deleted"},
        {WorktreeCleanupBehavior::Ask, "keep", "kept"},
        {WorktreeCleanupBehavior::Ask, "delete", "deleted"},
        {WorktreeCleanupBehavior::Ask, nullptr, "cleanup is required for managed worktrees", Kind::InvalidRequest},
        {WorktreeCleanupBehavior::Ask, "Delete", "cleanup must be keep or delete", Kind::InvalidParams},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.cleanup ? row.cleanup : "(absent)") + " -> " + row.outcome);
        appSettings.setWorktreeCleanupBehavior(row.setting);
        const auto closing = Tab::create(Uuid::create(), QStringLiteral("closing"), app);
        appState.appendTab(closing);
        // Both names get the same number, as n goes up only after the second is made: first-0 and
        // second-0, then first-1 and second-1. Fresh names are needed because kept worktrees and
        // their branches are still there in later rows.
        const QString first = QStringLiteral("first-%1").arg(n), second = QStringLiteral("second-%1").arg(n++);
        const auto a = managedPane(closing, first);
        // A pane without a worktree between two managed ones: the cleanup list must skip it and
        // hold two entries in pane order.
        zenquil::testing::addPane(closing, QStringLiteral("plain"));
        const auto b = managedPane(closing, second);
        // Taken after the worktrees are set up, so that only what the tool runs can raise the
        // count.
        const qsizetype commandsBefore = gitCommands().size();

        QByteArray arguments = "{\"tabID\":" + quotedID(closing->id());
        if (row.cleanup)
            arguments += ",\"cleanup\":\"" + QByteArray(row.cleanup) + "\"";
        const CallOutcome outcome = call("tabs_delete", arguments + "}");

        const QString expected = QLatin1String(row.outcome);
        if (expected != "kept" && expected != "deleted") {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, row.kind);
            EXPECT_EQ(outcome.message(), expected);
            // A refusal must come before any change: the tab is still open and git has not been
            // run.
            EXPECT_EQ(appState.tab(closing->id()), closing);
            EXPECT_EQ(gitCommands().size(), commandsBefore);
            // The refused tab is still open, so it is closed here to leave the next row a clean
            // start.
            appState.closeTab(closing);
            continue;
        }
        ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
        EXPECT_FALSE(appState.tab(closing->id()));
        EXPECT_EQ(outcome.result->value("status").toString(), QStringLiteral("succeeded"));
        const QJsonArray cleanup = outcome.result->value("cleanup").toArray();
        ASSERT_EQ(cleanup.size(), 2);
        EXPECT_EQ(cleanup[0].toObject().value("paneID").toString(), Uuid::format(a->id()));
        EXPECT_EQ(cleanup[1].toObject().value("paneID").toString(), Uuid::format(b->id()));
        for (const QJsonValue& entry : cleanup) {
            EXPECT_EQ(entry.toObject().value("status").toString(), expected);
            EXPECT_FALSE(entry.toObject().contains("error"));
        }
        const bool kept = expected == "kept";
        for (const QString& name : {first, second}) {
            EXPECT_EQ(QFileInfo::exists(managedFolder(name)), kept);
            EXPECT_EQ(listed(managedFolder(name)), kept);
        }
        // Keeping runs no git at all.
        if (kept) {
            // The listed() checks above ran git after the count was taken, so this relies on
            // gitCommands() leaving out what a test runs itself through git().
            EXPECT_EQ(gitCommands().size(), commandsBefore);
        }
    }
}

// The middle one of three removals fails, which shows that the loop goes on after a failure and
// that entries keep the pane order. The tab closes even so, and the overall status becomes
// partial_failure.
TEST_F(AgentControlWorktreeToolsTest, AFailedRemovalIsReportedAndTheOthersStillGo)
{
    appSettings.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Delete);
    const auto closing = Tab::create(Uuid::create(), QStringLiteral("closing"), app);
    appState.appendTab(closing);
    const auto a = managedPane(closing, QStringLiteral("one"));
    const auto dirty = managedPane(closing, QStringLiteral("two"));
    const auto c = managedPane(closing, QStringLiteral("three"));
    // git refuses to remove a worktree with uncommitted changes unless forced, so this edit makes
    // the removal fail for real.
    zenquil::testing::writeFile(managedFolder("two") + "/README", "changed\n");

    const CallOutcome outcome = call("tabs_delete", "{\"tabID\":" + quotedID(closing->id()) + "}");
    ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
    EXPECT_EQ(outcome.result->value("status").toString(), QStringLiteral("partial_failure"));
    EXPECT_FALSE(appState.tab(closing->id()));
    const QJsonArray cleanup = outcome.result->value("cleanup").toArray();
    ASSERT_EQ(cleanup.size(), 3);
    EXPECT_EQ(cleanup[0].toObject().value("status").toString(), QStringLiteral("deleted"));
    EXPECT_EQ(cleanup[1].toObject().value("status").toString(), QStringLiteral("failed"));
    EXPECT_EQ(cleanup[1].toObject().value("paneID").toString(), Uuid::format(dirty->id()));
    const QString error = cleanup[1].toObject().value("error").toString();
    EXPECT_FALSE(error.isEmpty());
    // The reported text is bounded, however much git has to say.
    EXPECT_LE(error.size(), 200);
    EXPECT_EQ(cleanup[2].toObject().value("status").toString(), QStringLiteral("deleted"));
    EXPECT_FALSE(QFileInfo::exists(managedFolder("one")));
    EXPECT_TRUE(QFileInfo::exists(managedFolder("two")));
    EXPECT_FALSE(QFileInfo::exists(managedFolder("three")));
    EXPECT_EQ(mutationResults().last(), QStringLiteral("partial_failure"));

    // The same for one pane: it is closed all the same.
    const auto pane = managedPane(tab, QStringLiteral("four"));
    zenquil::testing::writeFile(managedFolder("four") + "/README", "changed\n");
    // No cleanup argument is needed, as the setting is still Delete from the start of the test.
    const CallOutcome single = call("panes_delete", "{\"paneID\":" + quotedID(pane->id()) + "}");
    ASSERT_TRUE(single.result) << single.message().toStdString();
    EXPECT_EQ(single.result->value("status").toString(), QStringLiteral("partial_failure"));
    EXPECT_FALSE(tab->pane(pane->id()));
    ASSERT_EQ(single.result->value("cleanup").toArray().size(), 1);
    EXPECT_EQ(single.result->value("cleanup").toArray()[0].toObject().value("status").toString(),
              QStringLiteral("failed"));
    // Revoking the pane's credentials must not depend on the worktree removal succeeding.
    EXPECT_TRUE(doubles.credentials->revoked.contains(pane->id()));
}

// One request that uses most inputs at once, with settings chosen to disagree with it, so each
// expected value shows which side won.
TEST_F(AgentControlWorktreeToolsTest, ACreatedPaneGetsItsOptionsEnvironmentInjectionAndAManagedWorktree)
{
    auto option = [](const QString& id, bool available, bool defaultOn, bool takesValue) {
        CLIOptionConfig o;
        o.id = id;
        o.isAvailable = available;
        o.isDefaultEnabled = defaultOn;
        o.isUserAdded = true;
        o.customIsStringType = takesValue;
        return o;
    };
    // The defaults alone would give --alpha and --gamma. The request switches --beta on with a
    // value and --gamma off.
    appSettings.setCliOptions(Harness::Claude, {option("--alpha", true, true, false),
                                                   option("--beta", true, false, true),
                                                   option("--gamma", true, true, false)});
    EnvVarConfig foo;
    foo.id = QStringLiteral("FOO");
    foo.isAvailable = true;
    appSettings.setEnvVarOptions(Harness::Claude, {foo});
    // The request below asks for false, so a true on the new pane cannot have come from the
    // request.
    appSettings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::Always);
    appSettings.setAutoSetSessionName(true);
    appSettings.setFocusModeTabSwitchBehavior(FocusModeTabSwitchBehavior::RememberFocus);
    const auto existing = zenquil::testing::addPane(tab, QStringLiteral("existing"));
    const auto second = zenquil::testing::addPane(tab, QStringLiteral("second"));
    // Gives the tab a focused pane, so the later check that no pane is focused shows that creation
    // cleared it.
    tab->setFocusedPane(existing->id(), QStringLiteral("test"));
    // Counted after the panes above are added, so the one further save belongs to the tool call.
    const int saves = doubles.sessionSaver->saves();

    // The spaces around the reference and the option value must be trimmed. The pane and its
    // folder take the last part of the reference, so "  feature/login " gives "login". The empty
    // FOO value must be passed on as an empty variable and not dropped.
    const CallOutcome outcome = createPane(
        R"("worktreeRef":"  feature/login ","priority":true,"agentControlInjectionEnabled":false,)"
        R"("cliOptions":[{"id":"--beta","enabled":true,"value":" two "},{"id":"--gamma","enabled":false}],)"
        R"("environment":[{"id":"FOO","enabled":true,"value":""}])");
    ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
    EXPECT_EQ(outcome.result->value("status").toString(), QStringLiteral("succeeded"));

    ASSERT_EQ(tab->panes().size(), 3);
    const auto pane = tab->panes().last();
    EXPECT_EQ(outcome.result->value("paneID").toString(), Uuid::format(pane->id()));
    EXPECT_EQ(pane->name(), QStringLiteral("login"));
    EXPECT_EQ(pane->worktreeDirectory(), std::optional<QString>(managedFolder("login")));
    EXPECT_TRUE(pane->worktreeIsManaged());
    EXPECT_TRUE(pane->isPriority());
    EXPECT_TRUE(pane->agentControlInjectionEnabled()); // the policy wins
    EXPECT_FALSE(pane->setupState());
    EXPECT_TRUE(listed(managedFolder("login")));
    EXPECT_FALSE(tab->focusedPaneID());
    EXPECT_EQ(appState.activePaneID(), std::optional<QUuid>(pane->id()));
    EXPECT_EQ(outcome.result->value("activePaneID").toString(), Uuid::format(pane->id()));
    EXPECT_EQ(outcome.result->value("activeTabID").toString(), Uuid::format(tab->id()));
    EXPECT_TRUE(outcome.result->contains("pane"));
    EXPECT_FALSE(outcome.result->contains("tab"));
    // Once, launched.
    EXPECT_EQ(doubles.sessionSaver->saves(), saves + 1);

    ASSERT_EQ(launch->calls.size(), 1);
    // Catalogue order, whatever order the inputs came in; the session name as it is, in front.
    EXPECT_EQ(launch->calls[0].extraArgs, (QStringList{"--name", "web/login", "--alpha", "--beta", "two"}));
    EXPECT_EQ(launch->calls[0].extraEnvVars, (QMap<QString, QString>{{"FOO", ""}}));
    EXPECT_EQ(launch->calls[0].folder, managedFolder("login"));
    EXPECT_EQ(mutationResults().last(), QStringLiteral("succeeded"));

    // The same worktree cannot be opened twice, and nothing is added for the attempt.
    const CallOutcome again = createPane(R"("worktreeRef":"login")");
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->kind, Kind::InvalidRequest);
    EXPECT_EQ(again.message(), QStringLiteral("A pane with this worktree is already open"));
    EXPECT_EQ(tab->panes().size(), 3);
    EXPECT_TRUE(QFileInfo::exists(managedFolder("login")));
}

// A refused launch is reported as a result with status "failed" and not as a tool error, because
// the pane was created and stays to show the reason. It is saved once, like a successful one.
TEST_F(AgentControlWorktreeToolsTest, AFailedLaunchLeavesTheFailedPaneInPlace)
{
    launch->accept = false;
    const int saves = doubles.sessionSaver->saves();
    const CallOutcome outcome = createPane(R"("worktreeRef":"broken")");
    ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
    EXPECT_EQ(outcome.result->value("status").toString(), QStringLiteral("failed"));
    EXPECT_EQ(outcome.result->value("error").toString(), QStringLiteral("Agent Control is unavailable."));
    ASSERT_EQ(tab->panes().size(), 1);
    EXPECT_TRUE(tab->panes().first()->setupState()->isFailed());
    EXPECT_EQ(doubles.sessionSaver->saves(), saves + 1);
    EXPECT_EQ(mutationResults().last(), QStringLiteral("failed"));
}

// Always and Never override the argument, and Ask requires one. Always with "false" must still
// give a managed pane, and Never with "true" an unmanaged one.
TEST_F(AgentControlWorktreeToolsTest, AnExistingWorktreeIsTakenOverAsTheSettingAndArgumentSay)
{
    // Lies outside the folder for managed worktrees, so it can only be found through its branch in
    // git's list.
    const QString external = path(QStringLiteral("outside"));
    git(app, {"worktree", "add", "-q", "-b", "outside", external});
    struct Row {
        ExistingWorktreeManagement setting;
        const char* argument; // null: not given
        // Three states in one number: 1 for managed, 0 for unmanaged, -1 for a refusal that adds
        // no pane.
        int managed;          // -1: refused
    };
    const Row rows[] = {
        {ExistingWorktreeManagement::Ask, nullptr, -1},
        {ExistingWorktreeManagement::Ask, "true", 1},
        {ExistingWorktreeManagement::Ask, "false", 0},
        {ExistingWorktreeManagement::Always, "false", 1},
        {ExistingWorktreeManagement::Never, "true", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument ? row.argument : "(absent)");
        appSettings.setExistingWorktreeManagement(row.setting);
        QByteArray members = R"("worktreeRef":"outside")";
        if (row.argument)
            members += ",\"manageExistingWorktree\":" + QByteArray(row.argument);
        const CallOutcome outcome = createPane(members);
        if (row.managed < 0) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, Kind::InvalidRequest);
            EXPECT_EQ(outcome.message(), QStringLiteral("manageExistingWorktree is required for an existing worktree"));
            EXPECT_TRUE(tab->panes().isEmpty());
            continue;
        }
        ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
        ASSERT_EQ(tab->panes().size(), 1);
        EXPECT_EQ(tab->panes().first()->worktreeIsManaged(), row.managed == 1);
        EXPECT_EQ(tab->panes().first()->worktreeDirectory(), std::optional<QString>(external));
        // Without this the next row would be refused because the worktree is already open. Closing
        // goes directly through the tab and not through a delete tool, and the check after the
        // loop confirms that the folder outlived every row.
        tab->closePane(tab->panes().first());
    }
    EXPECT_TRUE(QFileInfo::exists(external));
}

// Each row must end in an error, and the checks after the loop cover all rows together: no pane,
// no launch and no worktree command.
TEST_F(AgentControlWorktreeToolsTest, HostileRefsAndPathsAreRefusedBeforeGitChangesAnything)
{
    // Another repository's worktree, and a managed-looking folder git does not list.
    const QString foreign = makeRepository(QStringLiteral("foreign"));
    const QString foreignWorktree = path(QStringLiteral("foreign-wt"));
    git(foreign, {"worktree", "add", "-q", "-b", "foreign-wt", foreignWorktree});
    QDir().mkpath(managedFolder("planted"));
    // The .git file makes the folder look like a checkout, but it points to the other repository,
    // so this repository's git does not list it.
    zenquil::testing::writeFile(managedFolder("planted") + "/.git", "gitdir: " + foreign.toUtf8() + "/.git\n");

    struct Row {
        QByteArray members;
        // Null for the row whose message is only checked for naming the planted folder.
        const char* message;
        Kind kind;
        // A leading dash is refused before any git process starts. The other rows do run git, but
        // nothing that adds or removes a worktree.
        bool runsGit;
    };
    // The second reference starts with spaces, so its dash is found only if trimming comes before
    // the check.
    const Row rows[] = {
        {R"("worktreeRef":"--upload-pack=touch pwned")", "Worktree reference must not begin with \"-\"",
         Kind::InvalidParams, false},
        {R"("worktreeRef":"  -b evil ")", "Worktree reference must not begin with \"-\"", Kind::InvalidParams, false},
        {R"("worktreeRef":"fine","defaultBranch":"--output=pwned")", "Default branch must not begin with \"-\"",
         Kind::InvalidParams, false},
        {R"("worktreeRef":"bad..name")", "Worktree reference is not a valid branch name", Kind::InvalidParams, true},
        {R"("worktreeRef":"fine","defaultBranch":"main^")", "Default branch is not a valid branch name",
         Kind::InvalidParams, true},
        {"\"worktreeRef\":\"" + foreignWorktree.toUtf8() + "\"", "Worktree reference is not a valid branch name",
         Kind::InvalidParams, true},
        {R"("worktreeRef":"planted")", nullptr, Kind::InternalError, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.members.toStdString());
        const qsizetype before = gitCommands().size();
        const CallOutcome outcome = createPane(row.members);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, row.kind);
        if (row.message)
            EXPECT_EQ(outcome.message(), QLatin1String(row.message));
        else
            EXPECT_TRUE(outcome.message().contains(managedFolder("planted"))) << outcome.message().toStdString();
        EXPECT_EQ(gitCommands().size() > before, row.runsGit);
    }
    EXPECT_TRUE(tab->panes().isEmpty());
    EXPECT_TRUE(launch->calls.isEmpty());
    EXPECT_FALSE(ranWorktreeChange());
    // The name "pwned" appears in the option-like references, so such a file would show that one
    // of them had been acted on.
    EXPECT_FALSE(QFileInfo::exists(app + "/pwned"));
    EXPECT_TRUE(QFileInfo::exists(managedFolder("planted") + "/.git"));
}

// Cancelling after the worktree exists but before the pane does must undo the worktree and report
// "cancelled".
TEST_F(AgentControlWorktreeToolsTest, ACancelledCreationRemovesTheWorktreeItMadeAndAddsNoPane)
{
    // git makes the worktree, then hangs until the cancel ends it. The cancel comes once git's
    // own work is done: one inside it meets git's clean-up of a half-made worktree instead.
    QDir().mkpath(path("bin"));
    // An empty marker file that the script writes after the real git has finished, telling the
    // timer that it may cancel.
    const QString made = path("worktree-made");
    // For "worktree add" the script runs the real git, passes on its exit code if it fails, writes
    // the marker and then sleeps. The exec replaces the shell with sleep, so ending the process
    // leaves no child behind. Other commands go straight to the real git.
    router.setGitOptions(options(zenquil::testing::writeScript(
        path("bin"), "git",
        "if [ \"$1\" = worktree ] && [ \"$2\" = add ]; then /usr/bin/git \"$@\" || exit $?; : >'"
            + QFile::encodeName(made) + "'; exec sleep 30; fi\n"
            "exec /usr/bin/git \"$@\"")));
    CancelToken cancel;
    QTimer poll;
    // Runs inside the event loop that call() waits in. The marker stays, so cancel() can be called
    // on several ticks. The call gets a copy of the token, so this works only because copies share
    // their state.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo::exists(made))
            cancel.cancel();
    });
    poll.start(20);
    const CallOutcome outcome = createPane(R"("worktreeRef":"slow")", cancel);
    poll.stop();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(tab->panes().isEmpty());
    EXPECT_TRUE(launch->calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(managedFolder("slow")));
    EXPECT_FALSE(listed(managedFolder("slow")));
    EXPECT_EQ(mutationResults().last(), QStringLiteral("cancelled"));
}

// Unlike a cancel, git ends normally here, and the router must notice afterwards that the tab has
// gone. It then reports the missing tab, removes the new worktree and launches nothing.
TEST_F(AgentControlWorktreeToolsTest, ATabClosedDuringCreationStartsNoProcess)
{
    QDir().mkpath(path("bin"));
    // The one-second sleep keeps git running after the worktree is made, which leaves the 20 ms
    // timer plenty of ticks to close the tab.
    router.setGitOptions(options(zenquil::testing::writeScript(
        path("bin"), "git",
        "if [ \"$1\" = worktree ] && [ \"$2\" = add ]; then /usr/bin/git \"$@\" || exit $?; exec sleep 1; fi\n"
        "exec /usr/bin/git \"$@\"")));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The first condition keeps later ticks from closing the tab again; the second waits until
        // the folder is a checkout, so there is something to remove.
        if (appState.tab(tab->id()) && WorktreeResolver::isWorktreeCheckout(managedFolder("late")))
            appState.closeTab(tab);
    });
    poll.start(20);
    const CallOutcome outcome = createPane(R"("worktreeRef":"late")");
    poll.stop();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::InvalidParams);
    EXPECT_EQ(outcome.message(), QStringLiteral("Tab was not found"));
    // The fixture still holds the tab, so its panes can be read after it has left AppState.
    EXPECT_TRUE(tab->panes().isEmpty());
    EXPECT_TRUE(launch->calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(managedFolder("late")));
}

} // namespace
} // namespace zenquil::routertest
