#include "RouterFixture.h"

#include "Platform/Git/GitTestSupport.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Platform/Terminal/TerminalController.h"
#include "Workspace/NewPane/PaneCreationFlow.h"
#include "Workspace/PaneCreationRequest.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/WorkspaceTestDoubles.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <functional>
#include <vector>

namespace zenquil::routertest {
namespace {

template <class T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// Answers the lookup as told, records each launch and accepts it with a controller. A real
// launch writes the tool's hook files, so a launch that never came wrote none.
class FrontEndFakeLaunch final : public PaneSetupLaunch {
public:
    struct Call {
        QString folder;
        QStringList extraArgs;
    };
    QList<Call> calls;
    bool installed = true;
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
        pane->installTerminalController(std::make_shared<TerminalController>());
        return true;
    }
};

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
        tab = Tab::create(Uuid::create(), QStringLiteral("web"), app);
        appState.setTabs({tab});
        appState.setActiveTabID(tab->id());
        useGit(options());
        router.setPaneLaunch(launch);
        settings.setActiveTools({"claude", "codex", "cursor", "opencode"});
        for (Harness h : allHarnesses())
            settings.setCliOptions(h, {});
        settings.setEnvVarOptions(Harness::Claude, {});
        settings.setEnvVarOptions(Harness::OpenCode, {});
    }

    struct Outcome {
        std::shared_ptr<Pane> pane;
        // The failed pane's message (sheet) or the call's error (tool).
        QString failure;
    };

    // Creates a pane for `ref` through a front end, with these option words.
    Outcome create(FrontEnd frontEnd, const QString& ref, Harness harness = Harness::Claude,
                   const QStringList& words = {}, const std::function<void()>& whileRunning = {})
    {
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
            PaneCreationFlow::Creation created = PaneCreationFlow(appState, settings, dependencies).create(request);
            zenquil::testing::awaitVoid(std::move(created.setup));
            outcome.pane = created.pane;
            if (outcome.pane && outcome.pane->setupState() && outcome.pane->setupState()->isFailed())
                outcome.failure = outcome.pane->setupState()->error();
            return outcome;
        }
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
        const QByteArray arguments = "{\"tabID\":\"" + Uuid::format(tab->id()).toUtf8() + "\",\"harness\":\""
            + harnessRawValue(harness).toUtf8() + "\",\"worktreeRef\":\"" + ref.toUtf8() + "\"}";
        const AgentControlSource caller{Uuid::create(), QStringLiteral("agent"), tab->id(), tab->name(),
                                        AgentControlScope::Global};
        const CallOutcome called = QCoro::waitFor(
            later(router, QStringLiteral("panes_create"), QJsonDocument::fromJson(arguments).object(), caller, {}));
        if (called.error)
            outcome.failure = called.message();
        else if (called.result && appState.tab(tab->id()))
            outcome.pane = tab->pane(*Uuid::parse(called.result->value("paneID").toString()));
        return outcome;
    }

    void useGit(const GitCommandRunner::Options& git)
    {
        gitOptions = git;
        router.setGitOptions(git);
    }

    QString managedFolder(const QString& name) const { return Tab::worktreeDirectoryURL(app, name); }

    zenquil::testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    std::shared_ptr<SwitchableSettingsWriter> writer = std::make_shared<SwitchableSettingsWriter>();
    AgentControlMutationRouter router{appState, settings, writer, tracing};
    std::shared_ptr<FrontEndFakeLaunch> launch = std::make_shared<FrontEndFakeLaunch>();
    std::optional<GitCommandRunner::Options> gitOptions;
    QString app;
    std::shared_ptr<Tab> tab;
};

const std::vector<FrontEnd> kFrontEnds{FrontEnd::Sheet, FrontEnd::Tool};

TEST_F(PaneCreationFrontEndsTest, TheSessionNameGoesInFrontOfTheOptionsAndTheSessionIsWrittenOnce)
{
    settings.setAutoSetSessionName(true);
    for (FrontEnd frontEnd : kFrontEnds) {
        SCOPED_TRACE(nameOf(frontEnd));
        const QString ref = frontEnd == FrontEnd::Sheet ? "one" : "two";
        launch->calls.clear();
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
    git(app, {"worktree", "add", "-q", "-b", "busy", ".zenquil/worktrees/busy"});
    const auto other = zenquil::testing::addPane(tab, "busy", Harness::Codex, managedFolder("busy"));
    struct Row {
        FrontEnd frontEnd;
        QString message;
    };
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
            if (pane != other)
                tab->closePane(pane);
        }
    }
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
        const qsizetype gitBefore = gitCommands().size();

        const Outcome outcome = create(frontEnd, "fresh", Harness::Cursor);

        EXPECT_EQ(outcome.failure, message);
        EXPECT_EQ(launch->lookedUp, QStringList{"cursor"});
        EXPECT_EQ(gitCommands().size(), gitBefore);
        EXPECT_FALSE(QFileInfo::exists(managedFolder("fresh")));
        EXPECT_FALSE(QFileInfo::exists(app + "/.zenquil"));
        EXPECT_TRUE(launch->calls.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/.cursor"));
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
    const GitCommandRunner::Options slow = options(zenquil::testing::writeScript(
        path("bin"), "git",
        "if [ \"$1\" = worktree ] && [ \"$2\" = add ]; then /usr/bin/git \"$@\" || exit $?; exec sleep 1; fi\n"
        "exec /usr/bin/git \"$@\""));
    useGit(slow);
    for (FrontEnd frontEnd : kFrontEnds) {
        SCOPED_TRACE(nameOf(frontEnd));
        tab = Tab::create(Uuid::create(), QStringLiteral("web"), app);
        appState.appendTab(tab);
        appState.setActiveTabID(tab->id());
        const QString ref = frontEnd == FrontEnd::Sheet ? "late-sheet" : "late-tool";
        const std::shared_ptr<Tab> closing = tab;

        const Outcome outcome = create(frontEnd, ref, Harness::Codex, {}, [&] {
            if (appState.tab(closing->id()) && WorktreeResolver::isWorktreeCheckout(managedFolder(ref)))
                appState.closeTab(closing);
        });

        EXPECT_FALSE(appState.tab(closing->id()));
        EXPECT_TRUE(launch->calls.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(managedFolder(ref)));
        EXPECT_FALSE(git(app, {"worktree", "list", "--porcelain"}).contains(ref));
        if (frontEnd == FrontEnd::Tool) {
            EXPECT_EQ(outcome.failure, QStringLiteral("Tab was not found"));
        }
    }
}

} // namespace
} // namespace zenquil::routertest
