#include "Workspace/PaneSetup.h"

#include "Models/AppSettings.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/Tab.h"
#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/WorktreeResolutionError.h"
#include "Platform/Terminal/TerminalController.h"
#include "Support/Uuid.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::makeTab;
using testing::ScopedWorkspaceDoubles;

// Records each launch; accepts it by installing a controller, or refuses it the way Agent
// Control preparation does.
class FakeSetupLaunch final : public PaneSetupLaunch {
public:
    struct Call {
        QString folder;
        QStringList extraArgs;
        QMap<QString, QString> extraEnvVars;
        AppSettings* appSettings = nullptr;
        QString paneName; // as the pane was named when launched
        std::optional<QString> paneFolder;
    };

    std::optional<QString> refusal;
    QList<Call> calls;

    bool launch(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>& pane, const QString& processDirectory,
                const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars,
                AppSettings* appSettings) override
    {
        calls << Call{processDirectory, extraArgs, extraEnvVars, appSettings, pane->name(), pane->worktreeDirectory()};
        if (refusal) {
            pane->setSetupState(PaneSetupState::failed(*refusal));
            return false;
        }
        pane->installTerminalController(std::make_shared<TerminalController>());
        return true;
    }
};

class PaneSetupTest : public ::testing::Test {
protected:
    std::shared_ptr<Pane> addLoading(AppSettings* settings = nullptr)
    {
        return PaneSetup::addPaneWithLoadingState(tab, Uuid::create(), QStringLiteral("New pane"), Harness::Codex,
                                                  true, profile, ScrollbackLimit::unlimited(), true, settings);
    }

    void complete(const std::shared_ptr<Pane>& pane, AppSettings* settings = nullptr)
    {
        PaneSetup::completeSetup(tab, pane, resolved, false, {"--model", "x"}, {{"TOKEN", "t"}},
                                 settings, launch);
    }

    ScopedWorkspaceDoubles doubles;
    std::shared_ptr<Tab> tab = makeTab(QStringLiteral("app"), QStringLiteral("/src/app"));
    const QUuid profile = Uuid::create();
    const ResolvedWorktree resolved{"login", "/src/app/.zenquil/worktrees/login",
                                    "/src/app/.zenquil/worktrees/login", false, true};
    FakeSetupLaunch launch;
};

TEST_F(PaneSetupTest, TheLoadingPlaceholderIsAppendedWithoutAnythingStarted)
{
    testing::addPane(tab, QStringLiteral("first"));
    const std::shared_ptr<Pane> pane = addLoading();

    ASSERT_EQ(tab->panes().size(), 2);
    EXPECT_EQ(tab->panes().last(), pane);
    ASSERT_TRUE(pane->setupState());
    EXPECT_TRUE(pane->setupState()->isLoading());
    EXPECT_EQ(pane->name(), "New pane");
    EXPECT_EQ(pane->harness(), Harness::Codex);
    EXPECT_TRUE(pane->worktreeIsManaged());
    EXPECT_EQ(pane->worktreeDirectory(), std::nullopt);
    EXPECT_EQ(pane->profileID(), profile);
    EXPECT_EQ(pane->scrollbackOverride(), ScrollbackLimit::unlimited());
    EXPECT_TRUE(pane->agentControlInjectionEnabled());
    EXPECT_EQ(pane->tab(), tab);
    EXPECT_EQ(pane->terminalController(), nullptr);
    EXPECT_EQ(pane->statusLineMonitor(), nullptr);
    EXPECT_TRUE(pane->extraArgs().isEmpty());
    EXPECT_TRUE(pane->extraEnvVars().isEmpty());
    EXPECT_FALSE(pane->restartToken().isNull());
    EXPECT_NE(pane->id(), addLoading()->id());
    EXPECT_NE(pane->restartToken(), tab->panes().last()->restartToken());
    EXPECT_EQ(doubles.sessionSaver->saves(), 0);
}

TEST_F(PaneSetupTest, TheInjectionDecisionNamesTheSettingsOrDefault)
{
    AppSettings settings;
    settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOff);
    settings.setAgentControlScope(AgentControlScope::Tab);
    struct Case {
        AppSettings* settings;
        QString policy;
        QString scope;
    };
    for (const Case& c : {Case{nullptr, "default", "default"}, Case{&settings, "ask_off", "tab"}}) {
        doubles.clearEvents();
        const std::shared_ptr<Pane> pane = addLoading(c.settings);
        EXPECT_EQ(pane->appSettings(), c.settings);
        const QList<TracingService::RecordedEvent> expected{
            {"tab.pane.added", {{"pane.name", "New pane"}, {"tab.name", "app"}}},
            {"agent_control.injection_decision.resolved",
             {{"pane.id", Uuid::format(pane->id())},
              {"pane.name", "New pane"},
              {"tab.id", Uuid::format(tab->id())},
              {"tab.name", "app"},
              {"agent_control.enabled", "true"},
              {"agent_control.policy", c.policy},
              {"agent_control.scope", c.scope},
              {"agent_control.source", "pane_loading"}}},
        };
        EXPECT_EQ(doubles.events(), expected);
    }
}

TEST_F(PaneSetupTest, CompletingALoadingPaneLaunchesItInTheResolvedFolderAndMakesItReady)
{
    AppSettings settings;
    const std::shared_ptr<Pane> pane = addLoading();
    doubles.clearEvents();
    QSignalSpy setupChanges(pane.get(), &Pane::setupStateChanged);

    complete(pane, &settings);

    EXPECT_EQ(pane->name(), "login");
    EXPECT_EQ(pane->worktreeDirectory(), resolved.processDirectory);
    EXPECT_FALSE(pane->worktreeIsManaged());
    EXPECT_EQ(pane->extraArgs(), QStringList({"--model", "x"}));
    EXPECT_EQ(pane->extraEnvVars(), (QMap<QString, QString>{{"TOKEN", "t"}}));
    ASSERT_EQ(launch.calls.size(), 1);
    const FakeSetupLaunch::Call& call = launch.calls.first();
    EXPECT_EQ(call.folder, resolved.processDirectory);
    EXPECT_EQ(call.extraArgs, QStringList({"--model", "x"}));
    EXPECT_EQ(call.extraEnvVars, (QMap<QString, QString>{{"TOKEN", "t"}}));
    EXPECT_EQ(call.appSettings, &settings);
    EXPECT_EQ(call.paneName, "login");
    EXPECT_EQ(call.paneFolder, resolved.processDirectory);

    EXPECT_EQ(pane->setupState(), std::nullopt);
    EXPECT_EQ(setupChanges.count(), 1);
    EXPECT_NE(pane->terminalController(), nullptr);
    EXPECT_EQ(tab->panes().size(), 1);
    const QList<TracingService::RecordedEvent> expected{
        {"tab.worktree.resolved",
         {{"user_ref", "login"},
          {"result", "dir: " + resolved.processDirectory},
          {"path", resolved.processDirectory},
          {"pane.name", "login"},
          {"pane.id", Uuid::format(pane->id())},
          {"tab.id", Uuid::format(tab->id())},
          {"tab.name", "app"}}},
    };
    EXPECT_EQ(doubles.events(), expected);
}

TEST_F(PaneSetupTest, ARefusedLaunchLeavesThePaneFailedWithoutAController)
{
    launch.refusal = QStringLiteral("Agent Control is not available for this tool.");
    const std::shared_ptr<Pane> pane = addLoading();
    complete(pane);

    ASSERT_TRUE(pane->setupState());
    EXPECT_TRUE(pane->setupState()->isFailed());
    EXPECT_EQ(pane->setupState()->error(), *launch.refusal);
    EXPECT_EQ(pane->terminalController(), nullptr);
    EXPECT_EQ(pane->name(), "login");
    EXPECT_EQ(tab->panes().size(), 1);
}

TEST_F(PaneSetupTest, AFailedResolutionLeavesThePaneFailedWithTheErrorsSentence)
{
    const WorktreeResolutionError unknown = WorktreeResolutionError::refNotFound("nosuch");
    const GitCommandError git({"worktree", "list", "--porcelain"}, 128, "fatal: not a git repository\n");
    struct Case {
        const std::exception& error;
        QString message;
    };
    const std::vector<Case> cases{
        {unknown, QString::fromUtf8("Could not find a git ref named “nosuch”. Fetch the branch or check the spelling.")},
        {git, "fatal: not a git repository"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Pane> pane = addLoading();
        PaneSetup::failSetup(*pane, c.error);
        ASSERT_TRUE(pane->setupState());
        EXPECT_TRUE(pane->setupState()->isFailed());
        EXPECT_EQ(pane->setupState()->error(), c.message);
        EXPECT_EQ(pane->terminalController(), nullptr);
    }
}

TEST_F(PaneSetupTest, APaneClosedWhileLoadingIsNotLaunched)
{
    const std::shared_ptr<Pane> pane = addLoading();
    tab->removePane(pane->id());
    doubles.clearEvents();

    complete(pane);

    EXPECT_TRUE(launch.calls.isEmpty());
    EXPECT_EQ(pane->name(), "New pane");
    EXPECT_TRUE(pane->setupState() && pane->setupState()->isLoading());
    EXPECT_TRUE(doubles.events().isEmpty());
}

} // namespace
} // namespace zenquil
