/*
 * Checks how a request for a new pane becomes a terminal running in the right git worktree, and
 * how a refresh relaunches an existing pane. A test prepares settings and a tab, then submits a
 * NewPaneFormModel or hands a PaneCreationRequest to create(). A new pane is in the tab as soon as
 * that call returns, while the returned task finishes the setup, so outcomes are read only after
 * awaiting it. They come from the pane, the recordings of FakeLaunch and FakePrompter, and the
 * recorded events, session saves and git commands. Cases looped within one test share the fixture,
 * so recordings are cleared and panes closed where they would interfere.
 */
#include "Workspace/NewPane/PaneCreationFlow.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/Tab.h"
#include "Platform/Terminal/TerminalController.h"
#include "Support/Uuid.h"
#include "Workspace/NewPane/NewPaneFormModel.h"

#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/Git/GitTestSupport.h"
#include "Platform/Git/WorktreeResolver.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zenquil {
namespace {

using testing::addPane;
using testing::awaitVoid;
using Answer = WorktreeTakeoverPrompter::Answer;

// The task is already finished when this returns, since a QCoro task starts running at the call
// and nothing here suspends. The value is taken by copy so that the coroutine frame owns it and no
// reference to a caller's local is kept.
template <class T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// A user-added option: a bare flag, or one that takes a value.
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

// Records each lookup and launch and accepts the launch by installing a controller.
class FakeLaunch final : public PaneSetupLaunch {
public:
    struct Call {
        QString folder;
        QStringList extraArgs;
        QMap<QString, QString> extraEnvVars;
    };
    QList<Call> calls;
    // The answer given to every lookup until a test changes it. With false, creation has to fail
    // before launch() is reached, which the missing-binary cases check through an empty calls
    // list.
    bool installed = true;
    // One entry for each lookup, harness and shell joined by a space, such as "claude
    // /bin/test-shell". No test clears it, so it adds up over all the cases of a loop, while calls
    // is emptied between cases.
    QStringList probes;

    QCoro::Task<bool> isInstalled(Harness harness, QString shell) override
    {
        // Recorded at the call and not when the task is awaited, because this is a plain function
        // that hands back a finished task.
        probes << harnessRawValue(harness) + " " + shell;
        return ready(installed);
    }

    bool launch(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>& pane, const QString& processDirectory,
                const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars, AppSettings*) override
    {
        calls << Call{processDirectory, extraArgs, extraEnvVars};
        // The installed controller is the mark of a started pane: the test that closes panes
        // during setup expects to find none.
        pane->installTerminalController(std::make_shared<TerminalController>());
        return true;
    }
};

class FakePrompter final : public WorktreeTakeoverPrompter {
public:
    Answer answer = Answer::Manage;
    // One folder for each question put to the user. An empty list therefore shows that the policy
    // decided alone, without a prompt.
    QStringList asked;
    std::function<void()> whileAsking;

    // Runs in step with asked: the entry at an index is the default answer offered for the folder
    // at that index.
    QList<Answer> suggested;

    QCoro::Task<Answer> askToManage(QString processDirectory, Answer defaultAnswer) override
    {
        asked << processDirectory;
        suggested << defaultAnswer;
        if (whileAsking)
            whileAsking();
        return ready(answer);
    }
};

class PaneCreationFlowTest : public testing::GitTestBase {
protected:
    // Gives every test the same settings to start from. The shell has a made-up name so that a
    // recorded probe shows it came from these settings and not from the machine.
    void SetUp() override
    {
        GitTestBase::SetUp();
        settings.setActiveTools({"claude", "codex", "cursor", "opencode"});
        settings.setPreferredShell("/bin/test-shell");
        // With the options emptied, a launch carries only the arguments that a test sets up, which
        // lets the tests compare whole argument lists and not just look for one flag.
        for (Harness h : allHarnesses())
            settings.setCliOptions(h, {});
        settings.setEnvVarOptions(Harness::Claude, {});
        settings.setEnvVarOptions(Harness::OpenCode, {});
    }

    // Each call builds a new flow over the same app state, settings and fakes. Callers use it as a
    // temporary, so it is destroyed at the end of the statement, while a setup task kept in a
    // variable may still be waiting for git. The setup must therefore be able to finish without
    // the flow object.
    PaneCreationFlow flow()
    {
        PaneCreationFlow::Dependencies d;
        d.launch = launch;
        d.prompter = prompter;
        d.gitOptions = options();
        return PaneCreationFlow(appState, settings, d);
    }

    std::shared_ptr<Tab> openTab(const QString& name, const QString& directory)
    {
        std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), name, directory);
        appState.appendTab(tab);
        // The tab becomes the active one, so a pane created in it can be checked through
        // activePaneID().
        appState.setActiveTabID(tab->id());
        return tab;
    }

    // A folder the resolver reuses as a managed worktree without running git.
    static QString managedFolder(const QString& tabFolder, const QString& name)
    {
        const QString folder = tabFolder + "/.zenquil/worktrees/" + name;
        QDir().mkpath(folder);
        // In git, a linked worktree has a .git file with a gitdir line, where a full repository
        // has a .git directory. That difference is what separates these folders from the "own"
        // folder in the failure test, which is refused.
        testing::writeFile(folder + "/.git", "gitdir: /elsewhere/.git/worktrees/" + name.toUtf8() + "\n");
        return folder;
    }

    // Codex is the default because its panes get no automatic session name, so the launch
    // arguments stay exactly those given in args.
    PaneCreationRequest request(const std::shared_ptr<Tab>& tab, const QString& name, Harness harness = Harness::Codex,
                                const QStringList& args = {})
    {
        PaneCreationRequest r;
        r.tab = tab;
        r.name = name;
        r.harness = harness;
        r.extraArgs = args;
        return r;
    }

    // Returns the first event with this name. A test that looks for the same event in several
    // cases has to call clearEvents() before each one, or it would read the event of the first
    // case again.
    std::optional<TracingService::RecordedEvent> event(const QString& name) const
    {
        for (const auto& e : doubles.events()) {
            if (e.name == name)
                return e;
        }
        return std::nullopt;
    }

    // Declared first, so the doubles are in place before the app state and settings are
    // constructed and go away only after those are destroyed. Keep this order when adding members.
    testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    std::shared_ptr<FakeLaunch> launch = std::make_shared<FakeLaunch>();
    std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>();
};

// Follows one creation through both of its phases. The checks before awaitVoid() cover what
// submit() does before it returns, and the checks after it cover what the setup task adds once git
// has answered.
TEST_F(PaneCreationFlowTest, ANewPaneShowsAtOnceAndStartsInItsNewWorktree)
{
    const QString app = makeRepository();
    const std::shared_ptr<Tab> tab = openTab("My Tab", app);
    const std::shared_ptr<Pane> first = addPane(tab, "first");
    addPane(tab, "second");
    // Focus is given to an existing pane so that its loss can be seen: after the submit the tab
    // has no focused pane and the new pane is the active one.
    tab->setFocusedPane(first->id(), "test");
    ASSERT_TRUE(tab->focusedPaneID());
    settings.setCliOptions(Harness::Claude, {option("--verbose", true, true)});
    // The spaces around the value are deliberate. The launch is expected to get "v" for K, just as
    // the session input " topic " becomes the pane name "topic".
    settings.setEnvVarOptions(Harness::Claude, {EnvVarConfig{"K", "", "", true, true, " v ", true}});

    NewPaneFormModel form(appState, settings, tab);
    form.prepareForPresentation();
    form.setSessionInput(" topic ");
    form.setIsPriority(true);
    QSignalSpy dismissed(&form, &NewPaneFormModel::dismissRequested);

    QCoro::Task<void> setup = flow().submit(form);

    // Before git has answered: the placeholder, selected, saved, and the sheet closing.
    ASSERT_EQ(tab->panes().size(), 3);
    // A new pane goes to the end of the list, after "first" and "second".
    const std::shared_ptr<Pane> pane = tab->panes().last();
    EXPECT_EQ(pane->name(), "topic");
    EXPECT_TRUE(pane->setupState() && pane->setupState()->isLoading());
    EXPECT_TRUE(pane->worktreeIsManaged());
    // The folder stays unset until git has made it, although the pane already counts as managed.
    // The two must not be read as one state.
    EXPECT_FALSE(pane->worktreeDirectory());
    EXPECT_TRUE(pane->isPriority());
    EXPECT_EQ(appState.activePaneID(), pane->id());
    EXPECT_FALSE(tab->focusedPaneID());
    // The session is written once, when the creation ends.
    const int savesAtSubmit = doubles.sessionSaver->saves();
    EXPECT_EQ(savesAtSubmit, 0);
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_EQ(form.sessionInput(), "");
    EXPECT_TRUE(launch->calls.isEmpty());

    awaitVoid(std::move(setup));

    const QString folder = app + "/.zenquil/worktrees/topic";
    ASSERT_EQ(launch->calls.size(), 1);
    EXPECT_EQ(launch->calls[0].folder, folder);
    // The session name is the tab name, a slash and the worktree name, and it comes before the
    // options from the settings. The space in "My Tab" stays inside the one argument.
    EXPECT_EQ(launch->calls[0].extraArgs, (QStringList{"--name", "My Tab/topic", "--verbose"}));
    EXPECT_EQ(launch->calls[0].extraEnvVars, (QMap<QString, QString>{{"K", "v"}}));
    EXPECT_EQ(pane->name(), "topic");
    EXPECT_EQ(pane->worktreeDirectory(), folder);
    EXPECT_TRUE(pane->worktreeIsManaged());
    EXPECT_FALSE(pane->setupState());
    EXPECT_EQ(doubles.sessionSaver->saves(), savesAtSubmit + 1);
    // The new worktree's folder is then kept out of the repository's untracked files.
    EXPECT_EQ(gitCommands(app).mid(gitCommands(app).size() - 2),
              (QStringList{"worktree add -b topic .zenquil/worktrees/topic origin/main",
                           "rev-parse --git-path info/exclude"}));
    EXPECT_EQ(git(folder, {"rev-parse", "--abbrev-ref", "HEAD"}), "topic");
    // An empty status shows that the exclude entry works: with all untracked files listed, the
    // files of the new worktree would otherwise appear here, as it lies inside the repository's
    // folder.
    EXPECT_EQ(git(app, {"status", "--porcelain", "--untracked-files=all"}), "");

    const auto base = event("tab.worktree.base_branch_resolved");
    ASSERT_TRUE(base);
    // The whole attribute map is compared, so an attribute that is added or dropped fails here
    // too.
    EXPECT_EQ(base->attributes, (SpanAttributes{{"pane.id", Uuid::format(pane->id())},
                                                {"pane.name", "topic"},
                                                {"tab.id", Uuid::format(tab->id())},
                                                {"tab.name", "My Tab"},
                                                {"base.branch", "main"},
                                                {"base.branch.source", "global-default"}}));
}

// Carries each choice made in the form through to the pane or the launch. The folder "w" is
// prepared beforehand, so the pane reuses it and no repository is needed.
TEST_F(PaneCreationFlowTest, TheFormsProfileToolScrollbackAndControlReachTheNewPane)
{
    const QString dir = path("profiled");
    managedFolder(dir, "w");
    const std::shared_ptr<Tab> tab = openTab("t", dir);
    // Neither option is on by default, so "--model o3" in the launch can come only from the
    // profile, and "--search" must not turn up.
    settings.setCliOptions(Harness::Codex, {option("--search", false, false), option("--model", true, false, true)});
    const Profile profile{Uuid::create(), "fast", Harness::Codex,
                          {{"--model", true, QString("o3"), std::nullopt, false}}, {}, std::nullopt};
    settings.setProfiles({profile});
    settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOn);

    NewPaneFormModel form(appState, settings, tab);
    form.prepareForPresentation();
    // Nothing has chosen a profile by hand: preparing the form is enough to select the only one
    // there is, and its harness, Codex, becomes the pane's.
    ASSERT_EQ(form.selectedProfileID(), profile.id);
    form.setSessionInput("w");
    form.setAgentControlInjectionEnabled(false);
    form.setScrollbackOverride(ScrollbackLimit::finite(2000));
    // The typed number wins over the 2000 set just before, and is held to the upper limit: 999999
    // ends as 50000. The refresh test covers the lower end, where 20 ends as 100.
    form.setScrollbackLinesText("999999");
    awaitVoid(flow().submit(form));

    ASSERT_EQ(tab->panes().size(), 1);
    const std::shared_ptr<Pane> pane = tab->panes().first();
    EXPECT_EQ(pane->harness(), Harness::Codex);
    EXPECT_EQ(pane->profileID(), profile.id);
    EXPECT_EQ(pane->scrollbackOverride(), ScrollbackLimit::finite(50000));
    EXPECT_FALSE(pane->agentControlInjectionEnabled());
    EXPECT_FALSE(pane->isPriority());
    ASSERT_EQ(launch->calls.size(), 1);
    EXPECT_EQ(launch->calls[0].extraArgs, (QStringList{"--model", "o3"}));
    EXPECT_EQ(pane->worktreeDirectory(), dir + "/.zenquil/worktrees/w");
}

// Walks down the order of sources: the tab's override, then the default from the settings, then
// none. An override that is set but empty counts as no override, so the second case falls through
// to "main".
TEST_F(PaneCreationFlowTest, TheBaseBranchComesFromTheTabThenTheSettings)
{
    struct Case {
        std::optional<QString> tabOverride;
        bool defaultEnabled;
        QString branch, source;
    };
    const std::vector<Case> cases{
        {QString("dev"), true, "dev", "tab-override"},
        {QString(""), true, "main", "global-default"},
        {std::nullopt, false, "", "none"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder of its own for each case (base1, base2, base3) keeps the checkouts apart, since
        // the tabs and panes of earlier cases stay open.
        const QString dir = path(QString("base%1").arg(++n));
        managedFolder(dir, "w");
        const std::shared_ptr<Tab> tab = openTab("t", dir);
        tab->setBaseBranchOverride(c.tabOverride);
        settings.setIsDefaultBranchEnabled(c.defaultEnabled);
        doubles.clearEvents();
        awaitVoid(flow().create(request(tab, "w")).setup);
        const auto base = event("tab.worktree.base_branch_resolved");
        ASSERT_TRUE(base);
        EXPECT_EQ(base->attributes.value("base.branch"), c.branch) << c.source.toStdString();
        EXPECT_EQ(base->attributes.value("base.branch.source"), c.source);
    }
}

// The terminal quotes every argument once, so the session name goes as plain text.
TEST_F(PaneCreationFlowTest, ClaudePanesAreNamedAfterTabAndWorktreeUnlessTheUserNamedThem)
{
    struct Case {
        Harness harness;
        bool autoName;
        QStringList args;
        QStringList launched;
    };
    const QString name = "Tom's tab/w";
    // The automatic name is left out when the user's arguments already hold "--name" or "-n", when
    // the setting is off, and for every harness but Claude. The apostrophe and space in the tab
    // name would show any quoting added too early.
    const std::vector<Case> cases{
        {Harness::Claude, true, {"--verbose"}, {"--name", name, "--verbose"}},
        {Harness::Claude, true, {"--name", "mine"}, {"--name", "mine"}},
        {Harness::Claude, true, {"-n", "mine"}, {"-n", "mine"}},
        {Harness::Claude, false, {}, {}},
        {Harness::Codex, true, {}, {}},
        {Harness::Cursor, true, {}, {}},
        {Harness::OpenCode, true, {}, {}},
    };
    const QString dir = path("named");
    managedFolder(dir, "w");
    const std::shared_ptr<Tab> tab = openTab("Tom's tab", dir);
    for (const Case& c : cases) {
        settings.setAutoSetSessionName(c.autoName);
        launch->calls.clear();
        PaneCreationFlow::Creation created = flow().create(request(tab, "w", c.harness, c.args));
        awaitVoid(std::move(created.setup));
        ASSERT_EQ(launch->calls.size(), 1) << harnessRawValue(c.harness).toStdString();
        EXPECT_EQ(launch->calls[0].extraArgs, c.launched) << harnessRawValue(c.harness).toStdString();
        // All cases share the folder "w". Without closing the pane, the next case would fail
        // because a pane with this worktree is already open.
        tab->closePane(created.pane);
    }
    // Every tool was looked for, with the settings' shell.
    EXPECT_EQ(launch->probes, (QStringList{"claude /bin/test-shell", "claude /bin/test-shell", "claude /bin/test-shell",
                                           "claude /bin/test-shell", "codex /bin/test-shell", "cursor /bin/test-shell",
                                           "opencode /bin/test-shell"}));
}

// Typing the branch "feature" leads to the checkout that already has it, outside the managed
// folder. Git can't check the same branch out a second time by default, so the flow uses that
// folder or gives up.
TEST_F(PaneCreationFlowTest, AnExistingWorktreeIsTakenOverAsThePolicyOrTheUserSays)
{
    const QString app = makeRepository();
    git(app, {"worktree", "add", "-q", "-b", "feature", "../ext"});
    // Both sides are compared as canonical paths, because the same folder may be spelled with ".."
    // or reached through a symbolic link.
    const QString external = QFileInfo(app + "/../ext").canonicalFilePath();
    const std::shared_ptr<Tab> tab = openTab("t", app);
    struct Case {
        ExistingWorktreeManagement policy;
        Answer answer;
        bool asked;
        std::optional<bool> managed; // none: cancelled
    };
    // The Always and Never cases carry the answer Cancel on purpose. If the prompter were asked in
    // spite of the policy, the pane would end as cancelled and the case would fail.
    const std::vector<Case> cases{
        {ExistingWorktreeManagement::Ask, Answer::Manage, true, true},
        {ExistingWorktreeManagement::Ask, Answer::DontManage, true, false},
        {ExistingWorktreeManagement::Ask, Answer::Cancel, true, std::nullopt},
        {ExistingWorktreeManagement::Always, Answer::Cancel, false, true},
        {ExistingWorktreeManagement::Never, Answer::Cancel, false, false},
    };
    for (const Case& c : cases) {
        const std::string label = existingWorktreeManagementRawValue(c.policy).toStdString() + " "
            + std::to_string(int(c.answer));
        settings.setExistingWorktreeManagement(c.policy);
        prompter->answer = c.answer;
        prompter->asked.clear();
        launch->calls.clear();
        PaneCreationFlow::Creation created = flow().create(request(tab, "feature"));
        awaitVoid(std::move(created.setup));
        const std::shared_ptr<Pane>& pane = created.pane;
        ASSERT_EQ(prompter->asked.size(), c.asked ? 1 : 0) << label;
        if (c.asked) {
            EXPECT_EQ(QFileInfo(prompter->asked[0]).canonicalFilePath(), external) << label;
        }
        // Tests whether the optional holds a value, not whether the value is true. A pane that is
        // left unmanaged has false here and still launches; only the cancelled case takes the
        // other branch.
        if (c.managed) {
            ASSERT_EQ(launch->calls.size(), 1) << label;
            EXPECT_EQ(QFileInfo(launch->calls[0].folder).canonicalFilePath(), external) << label;
            // The pane ends up named after the folder "ext", not after the typed branch "feature".
            // A cancelled pane keeps the name as typed.
            EXPECT_EQ(pane->name(), "ext") << label;
            EXPECT_EQ(pane->worktreeIsManaged(), *c.managed) << label;
            EXPECT_FALSE(pane->setupState()) << label;
        } else {
            EXPECT_TRUE(launch->calls.isEmpty()) << label;
            ASSERT_TRUE(pane->setupState() && pane->setupState()->isFailed()) << label;
            EXPECT_EQ(pane->setupState()->error(), "Cancelled.");
            EXPECT_EQ(pane->name(), "feature");
        }
        tab->closePane(pane);
    }
    EXPECT_EQ(WorktreeTakeoverPrompter::informativeText("/w"),
              "A checkout for this repo already exists:\n/w\n\nTake over management so the worktree can be cleaned up "
              "later?");
}

// Taking over the repository's own checkout would let closing the pane offer to remove it.
TEST_F(PaneCreationFlowTest, TheQuestionSuggestsDontManageForTheRepositorysOwnCheckout)
{
    const QString app = makeRepository();
    git(app, {"worktree", "add", "-q", "-b", "feature", "../linked"});
    const std::shared_ptr<Tab> tab = openTab("t", app);
    settings.setExistingWorktreeManagement(ExistingWorktreeManagement::Ask);
    struct Case {
        QString typed;
        QString folder;
        Answer suggested;
    };
    // "main" is checked out in the repository's own folder and "feature" in a linked worktree, so
    // the two cases differ only in the kind of checkout found.
    const std::vector<Case> cases{
        {"main", QFileInfo(app).canonicalFilePath(), Answer::DontManage},
        {"feature", QFileInfo(app + "/../linked").canonicalFilePath(), Answer::Manage},
    };
    for (const Case& c : cases) {
        prompter->asked.clear();
        prompter->suggested.clear();
        // Answering with the expected suggestion lets the managed flag be checked from it: false
        // for "main", true for "feature".
        prompter->answer = c.suggested;
        PaneCreationFlow::Creation created = flow().create(request(tab, c.typed));
        awaitVoid(std::move(created.setup));
        ASSERT_EQ(prompter->asked.size(), 1) << c.typed.toStdString();
        EXPECT_EQ(QFileInfo(prompter->asked[0]).canonicalFilePath(), c.folder);
        EXPECT_EQ(prompter->suggested, QList<Answer>{c.suggested}) << c.typed.toStdString();
        EXPECT_EQ(created.pane->worktreeIsManaged(), c.suggested == Answer::Manage);
        tab->closePane(created.pane);
    }
}

// The preview under the session field names the folder the pane then runs in: a new
// worktree's, or an existing checkout's where it is. For the branch of the repository's own
// folder it once named a managed worktree that was never made.
TEST_F(PaneCreationFlowTest, ThePreviewNamesTheFolderTheNewPaneRunsIn)
{
    const QString app = makeRepository();
    git(app, {"worktree", "add", "-q", "-b", "feature", "../elsewhere"});
    const std::shared_ptr<Tab> tab = openTab("t", app);
    const QString appName = QFileInfo(app).fileName();
    const QString asked = " (existing checkout: you will be asked whether to manage it)";
    struct Case {
        QString typed;
        ExistingWorktreeManagement policy;
        // The preview before the listing came, and after it; "<folder>" stands for the
        // folder the pane was launched in.
        QString before, after;
        bool asks;
    };
    const std::vector<Case> cases{
        {"main", ExistingWorktreeManagement::Ask, appName + "/.zenquil/worktrees/main", appName + asked, true},
        {"main", ExistingWorktreeManagement::Never, appName + "/.zenquil/worktrees/main",
         appName + " (existing checkout)", false},
        {"feature", ExistingWorktreeManagement::Ask, appName + "/.zenquil/worktrees/feature", "<folder>" + asked, true},
        {"feature", ExistingWorktreeManagement::Never, appName + "/.zenquil/worktrees/feature",
         "<folder> (existing checkout)", false},
        {"topic", ExistingWorktreeManagement::Ask, appName + "/.zenquil/worktrees/topic",
         appName + "/.zenquil/worktrees/topic", false},
    };
    // Any answer but Cancel would do to get the cases that ask as far as a launch, which the
    // comparison needs for its folder.
    prompter->answer = Answer::DontManage;
    for (const Case& c : cases) {
        const std::string label = c.typed.toStdString() + " " + existingWorktreeManagementRawValue(c.policy).toStdString();
        settings.setExistingWorktreeManagement(c.policy);
        prompter->asked.clear();
        launch->calls.clear();
        NewPaneFormModel form(appState, settings, tab);
        form.prepareForPresentation();
        form.chooseHarness(Harness::Codex);
        form.setSessionInput(c.typed);
        // Before it knows the checkouts, the form can only assume a new worktree, so even "main"
        // is shown under .zenquil/worktrees.
        EXPECT_EQ(form.worktreePathPreview(), c.before) << label;
        const auto listed = testing::await(WorktreeResolver(app, options()).listWorktrees());
        ASSERT_TRUE(listed.value) << listed.errorText().toStdString();
        form.setCheckouts(*listed.value);
        // Has to be read before the submit, which empties the session input that the preview is
        // built from.
        const QString preview = form.worktreePathPreview();

        awaitVoid(flow().submit(form));

        ASSERT_EQ(launch->calls.size(), 1) << label;
        const QString folder = launch->calls[0].folder;
        QString expected = c.after;
        // The linked checkout is shown by its full path, so the expected text takes in the folder
        // that was really launched. For "main" the repository's folder name stands there and
        // nothing is replaced.
        expected.replace("<folder>", folder);
        EXPECT_EQ(preview, expected) << label;
        EXPECT_EQ(prompter->asked.size(), c.asks ? 1 : 0) << label;
        if (c.typed == "main") {
            EXPECT_EQ(QFileInfo(folder).canonicalFilePath(), QFileInfo(app).canonicalFilePath()) << label;
        }
        if (c.typed == "topic") {
            EXPECT_EQ(folder, app + "/.zenquil/worktrees/topic") << label;
        }
        // Frees the checkout, since "main" and "feature" are each opened twice in the same tab.
        tab->closePane(tab->panes().last());
    }
}

// Closes the pane or its whole tab between the return of create() and the end of the setup. The
// setup must notice this when git is done, start no terminal and undo the worktree it made.
TEST_F(PaneCreationFlowTest, APaneThatGoesAwayWhileItsWorktreeResolvesStartsNothing)
{
    struct Case {
        QString name;
        std::function<void(AppState&, const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>&)> close;
    };
    const std::vector<Case> cases{
        {"pane closed", [](AppState&, const std::shared_ptr<Tab>& t, const std::shared_ptr<Pane>& p) { t->closePane(p); }},
        {"tab closed", [](AppState& s, const std::shared_ptr<Tab>& t, const std::shared_ptr<Pane>&) { s.closeTab(t); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Uses a real repository, not a prepared folder, so that git has to run and leaves a gap
        // in which to close the pane.
        const QString app = makeRepository(QString("gone%1").arg(++n));
        const std::shared_ptr<Tab> tab = openTab("t", app);
        launch->calls.clear();
        doubles.clearEvents();
        PaneCreationFlow::Creation created = flow().create(request(tab, "topic"));
        // git is still running: the setup waits for it.
        ASSERT_TRUE(created.pane->setupState() && created.pane->setupState()->isLoading()) << c.name.toStdString();
        c.close(appState, tab, created.pane);
        // The task is awaited even though the pane is gone, because the clean-up belongs to it.
        // The created struct still holds the pane, so its state can be read after the tab let go
        // of it.
        awaitVoid(std::move(created.setup));

        EXPECT_TRUE(launch->calls.isEmpty()) << c.name.toStdString();
        EXPECT_FALSE(created.pane->terminalController()) << c.name.toStdString();
        EXPECT_FALSE(created.pane->worktreeDirectory()) << c.name.toStdString();
        // The worktree made for it is removed again.
        EXPECT_TRUE(gitCommands(app).contains("worktree remove " + app + "/.zenquil/worktrees/topic"))
            << c.name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(app + "/.zenquil/worktrees/topic")) << c.name.toStdString();
        EXPECT_FALSE(git(app, {"worktree", "list"}).contains("topic")) << c.name.toStdString();
        EXPECT_TRUE(event("tab.worktree.abandoned")) << c.name.toStdString();
    }
}

// Each case stops at a different step, and gitRan shows how far it got. The failed pane stays in
// its tab with the typed name and the error, and the session is saved once, as it is for a
// success.
TEST_F(PaneCreationFlowTest, FailuresEndAsTheMessageOfTheFailedStep)
{
    const QString notARepository = path("plain");
    QDir().mkpath(notARepository);
    const QString shared = path("shared");
    const QString inUse = managedFolder(shared, "w");
    const QString ownRepository = shared + "/.zenquil/worktrees/own";
    // A .git directory makes this folder a repository of its own, not a linked worktree, so the
    // flow must not adopt it.
    QDir().mkpath(ownRepository + "/.git");

    struct Case {
        QString name;
        QString directory;
        QString typed;
        Harness harness;
        bool installed;
        QString messageStart;
        bool gitRan;
    };
    // The missing-binary cases point at a folder where git would fail as well. Getting the
    // binary's message with no git command run shows that the lookup comes first.
    const std::vector<Case> cases{
        {"opencode missing", notARepository, "w", Harness::OpenCode, false,
         "OpenCode binary not found in PATH. Install OpenCode or check your shell configuration.", false},
        {"cursor missing", notARepository, "w", Harness::Cursor, false,
         "Cursor (agent) binary not found in PATH. Install Cursor or check your shell configuration.", false},
        {"git refuses", notARepository, "w", Harness::Codex, true, "fatal: not a git repository", true},
        {"checkout in use", shared, "w", Harness::Codex, true, "A pane with this worktree is already open.", false},
        {"not a worktree", shared, "own", Harness::Codex, true,
         "The directory exists but is not a git worktree: " + ownRepository, false},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Tab> tab = openTab("t", c.directory);
        // This pane holds the folder "w" that the case "checkout in use" asks for. In the other
        // cases it is there but doesn't collide with the requested one.
        const std::shared_ptr<Pane> other = addPane(tab, "other", Harness::Codex, inUse);
        launch->installed = c.installed;
        launch->calls.clear();
        const qsizetype gitBefore = gitCommands().size();
        const int savesBefore = doubles.sessionSaver->saves();

        PaneCreationFlow::Creation created = flow().create(request(tab, c.typed, c.harness));
        awaitVoid(std::move(created.setup));

        const std::shared_ptr<Pane>& pane = created.pane;
        ASSERT_TRUE(pane->setupState() && pane->setupState()->isFailed()) << c.name.toStdString();
        // Only the start is compared, because git's own message goes on after these words.
        EXPECT_TRUE(pane->setupState()->error().startsWith(c.messageStart))
            << c.name.toStdString() << ": " << pane->setupState()->error().toStdString();
        EXPECT_TRUE(launch->calls.isEmpty()) << c.name.toStdString();
        EXPECT_EQ(gitCommands().size() > gitBefore, c.gitRan) << c.name.toStdString();
        // Kept as entered, and written once, failed.
        EXPECT_EQ(pane->name(), c.typed);
        EXPECT_TRUE(pane->worktreeIsManaged());
        EXPECT_FALSE(pane->worktreeDirectory());
        EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore + 1) << c.name.toStdString();
        appState.closeTab(tab);
    }
}

// A refresh acts on the pane it was given: none is added, and the launch is recorded by the
// relaunch support, not by FakeLaunch. The name "my pane" has a space, which a new pane could not
// have, and must not block the submit.
TEST_F(PaneCreationFlowTest, ARefreshRelaunchesThePaneAtOnceWhateverItsName)
{
    testing::ScopedPaneRelaunchSupport relaunch;
    const std::shared_ptr<Tab> tab = openTab("t", "/src/app");
    const Profile profile{Uuid::create(), "p", Harness::Claude,
                          {{"--model", true, QString("opus"), std::nullopt, false}}, {}, std::nullopt};
    settings.setProfiles({profile});
    // "--continue" is available but off by default, yet the refreshes without a profile launch
    // with it. With the profile, the launch carries only "--model opus", even though the settings
    // mark that option as unavailable.
    settings.setCliOptions(Harness::Claude, {option("--continue", true, false), option("--model", false, false, true)});

    struct Case {
        AgentControlInjectionPolicy policy;
        bool toggle;
        std::optional<QUuid> profileID;
        QString launched;
        bool agentControl;
    };
    // In every case the toggle goes against the policy, so the result shows which one won. Never
    // and Always override it, giving false and true, while under AskOn and AskOff the toggle
    // decides.
    const std::vector<Case> cases{
        {AgentControlInjectionPolicy::Never, true, std::nullopt, "launch my pane /src/app/wt --continue", false},
        {AgentControlInjectionPolicy::Always, false, profile.id, "launch my pane /src/app/wt --model opus", true},
        {AgentControlInjectionPolicy::AskOn, false, std::nullopt, "launch my pane /src/app/wt --continue", false},
        {AgentControlInjectionPolicy::AskOff, true, std::nullopt, "launch my pane /src/app/wt --continue", true},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Pane> pane = addPane(tab, "my pane", Harness::Claude, QString("/src/app/wt"));
        pane->installTerminalController(std::make_shared<TerminalController>());
        pane->setProfileID(c.profileID);
        settings.setAgentControlInjectionPolicy(c.policy);
        relaunch.support->calls.clear();
        const int savesBefore = doubles.sessionSaver->saves();

        // Passing the pane as the last argument is what makes this form a refresh and not a
        // creation.
        NewPaneFormModel form(appState, settings, tab, pane);
        form.prepareForPresentation();
        form.setAgentControlInjectionEnabled(c.toggle);
        form.setScrollbackOverride(ScrollbackLimit::finite(2000));
        // Held to the lower limit: 20 typed lines end as a scrollback of 100.
        form.setScrollbackLinesText("20");
        QSignalSpy dismissed(&form, &NewPaneFormModel::dismissRequested);
        ASSERT_TRUE(form.canSubmit());
        awaitVoid(flow().submit(form));

        EXPECT_EQ(relaunch.support->calls, QStringList{c.launched});
        EXPECT_EQ(pane->name(), "my pane");
        EXPECT_EQ(pane->profileID(), c.profileID);
        EXPECT_EQ(pane->agentControlInjectionEnabled(), c.agentControl);
        EXPECT_EQ(pane->scrollbackOverride(), ScrollbackLimit::finite(100));
        EXPECT_EQ(tab->panes().size(), 1);
        EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore + 1);
        EXPECT_EQ(dismissed.size(), 1);
        EXPECT_EQ(form.sessionInput(), "");
        tab->closePane(pane);
    }
}

// Covers three reasons for refusal: an empty name, one with a space, and one that a pane in the
// tab already has. The form stays open with its text, so that the user can correct it.
TEST_F(PaneCreationFlowTest, AFormThatCannotBeSubmittedChangesNothing)
{
    const std::shared_ptr<Tab> tab = openTab("t", path("none"));
    addPane(tab, "taken");
    for (const QString& typed : {QString(""), QString("bad name"), QString("taken")}) {
        NewPaneFormModel form(appState, settings, tab);
        form.setSessionInput(typed);
        QSignalSpy dismissed(&form, &NewPaneFormModel::dismissRequested);
        awaitVoid(flow().submit(form));
        EXPECT_EQ(tab->panes().size(), 1);
        EXPECT_EQ(dismissed.size(), 0);
        EXPECT_EQ(form.sessionInput(), typed);
    }
    // Checked once after the loop, so it covers all three attempts: none of them may write the
    // session.
    EXPECT_EQ(doubles.sessionSaver->saves(), 0);
}

} // namespace
} // namespace zenquil
