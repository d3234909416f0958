#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Services/Launch/PaneLauncher.h"
#include "Services/Launch/LaunchTestDoubles.h"
#include "Workspace/PaneLaunchCommands.h"
#include "Platform/Process/ConversationHistory.h"
#include "Platform/Terminal/TerminalController.h"
#include "support/TestEnvironment.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zenquil {
namespace {

using testing::LaunchFixture;
using testing::ScopedWorkspaceDoubles;

const QString kFolder = QStringLiteral("/src/app/.zenquil/worktrees/p");

// Panes launched and relaunched through the real launcher with fake monitors and injection.
class PaneRefreshTest : public ::testing::Test {
protected:
    PaneRefreshTest()
        : relaunch_(WorkspaceServices::Set{.relaunch = std::make_shared<LauncherRelaunchSupport>(fixture.dependencies())})
    {
        state.setTabs({tab});
    }

    std::shared_ptr<Pane> launch(Harness harness, const QStringList& args,
                                 const QMap<QString, QString>& env = {}, std::optional<QString> session = {})
    {
        PaneLauncher::AddPaneRequest request;
        request.name = QStringLiteral("p");
        request.harness = harness;
        request.extraArgs = args;
        request.extraEnvVars = env;
        request.worktreeDirectory = kFolder;
        request.worktreeIsManaged = true;
        request.resumeOpencodeSessionID = session;
        request.appSettings = &settings;
        std::shared_ptr<Pane> pane = PaneRelaunchSupport::shared()->addPane(tab, request);
        fixture.monitors->log->clear();
        return pane;
    }
    QString settingsFile(const Pane& pane) const
    {
        return QStringLiteral("/run/z/zenquil-settings-") + Uuid::format(pane.id()) + QStringLiteral(".json");
    }
    // What the tool's own store holds after one conversation in `folder`.
    void giveConversation(Harness harness, const QString& folder)
    {
        QString file;
        QByteArray bytes;
        if (harness == Harness::Claude) {
            file = home.home() + "/.claude/projects/" + ConversationHistory::claudeProjectName(folder) + "/s.jsonl";
            bytes = QStringLiteral(R"({"type":"user","entrypoint":"cli","cwd":"%1"})").arg(folder).toUtf8();
        } else {
            file = home.home() + "/.cursor/chats/"
                   + QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Md5).toHex() + "/c/store.db";
            bytes = "SQLite format 3";
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QStringList command(const Pane& pane) const
    {
        return pane.terminalController()->pendingCommandArgs().value_or(QStringList{QStringLiteral("<none>")});
    }

    testing::ScopedTestHome home;
    ScopedWorkspaceDoubles doubles;
    LaunchFixture fixture;
    AppSettings settings;
    AppState state;
    std::shared_ptr<Tab> tab = testing::makeTab(QStringLiteral("T"));

private:
    WorkspaceServices::ScopedOverride relaunch_;
};

// Refresh and Continue adds a continue flag only where the tool has a conversation to continue
// in the pane's folder, and drops one that would end the tool at once where it has none.
TEST_F(PaneRefreshTest, ContinuationRebuildsEachToolsCommandFromTheStoredOptions)
{
    struct Case {
        const char* name;
        Harness harness;
        QStringList storedArgs;
        bool conversation;
        // The expected command; `settings` is the pane's Claude settings file.
        std::function<QStringList(const QString& settings)> expected;
    };
    const std::vector<Case> cases{
        {"claude gets --continue first", Harness::Claude, {"--model", "opus"}, true,
         [](const QString& s) { return QStringList{"claude", "--settings", s, "--continue", "--model", "opus"}; }},
        {"claude without a conversation starts fresh", Harness::Claude, {"--model", "opus"}, false,
         [](const QString& s) { return QStringList{"claude", "--settings", s, "--model", "opus"}; }},
        {"claude drops a stored --continue with nothing to continue", Harness::Claude, {"--continue", "-v"}, false,
         [](const QString& s) { return QStringList{"claude", "--settings", s, "-v"}; }},
        {"claude with --resume= stays", Harness::Claude, {"--resume=abc"}, true,
         [](const QString& s) { return QStringList{"claude", "--settings", s, "--resume=abc"}; }},
        {"claude with --resume stays", Harness::Claude, {"--resume", "x"}, false,
         [](const QString& s) { return QStringList{"claude", "--settings", s, "--resume", "x"}; }},
        {"cursor is unchanged", Harness::Cursor, {"--model", "gpt"}, true,
         [](const QString&) { return QStringList{"agent", "--model", "gpt"}; }},
        {"cursor keeps --continue with a conversation", Harness::Cursor, {"--continue"}, true,
         [](const QString&) { return QStringList{"agent", "--continue"}; }},
        {"cursor drops --continue with nothing to continue", Harness::Cursor, {"--continue", "-p"}, false,
         [](const QString&) { return QStringList{"agent", "-p"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.home() + "/.claude").removeRecursively();
        QDir(home.home() + "/.cursor").removeRecursively();
        if (c.conversation)
            giveConversation(c.harness, kFolder);
        const std::shared_ptr<Pane> pane = launch(c.harness, c.storedArgs, {{"EXTRA", "1"}});
        const std::shared_ptr<TerminalController> old = pane->terminalController();
        const QUuid token = pane->restartToken();

        tab->refreshPane(pane);

        ASSERT_NE(pane->terminalController(), old);
        EXPECT_NE(pane->restartToken(), token);
        EXPECT_EQ(command(*pane), c.expected(settingsFile(*pane)));
        // The stored options are the pane's options still: a continuation is not stored.
        EXPECT_EQ(pane->extraArgs(), c.storedArgs);
        // A fresh host environment, then the pane's variables.
        const QStringList env = pane->terminalController()->pendingEnvironment().value_or(QStringList{});
        EXPECT_FALSE(env.join('\n').contains("__CF"));
        EXPECT_TRUE(env.contains("EXTRA=1"));
        EXPECT_EQ(pane->terminalController()->pendingDirectory(), kFolder);
        // The old monitor was replaced by a new one.
        EXPECT_TRUE(fixture.monitors->log->contains(harnessRawValue(c.harness) + " monitor stop"));
    }
}

TEST_F(PaneRefreshTest, ContinuationOfCodexAndOpenCodeKeepsArgumentsAndResumesTheBoundSession)
{
    const std::shared_ptr<Pane> codex = launch(Harness::Codex, {"--full-auto"});
    tab->refreshPane(codex);
    EXPECT_EQ(command(*codex).last(), QStringLiteral("--full-auto"));
    EXPECT_FALSE(command(*codex).contains("--continue"));
    EXPECT_TRUE(fixture.monitors->log->contains("codex monitor writeCodexHookScript"));

    const std::shared_ptr<Pane> opencode = launch(Harness::OpenCode, {"--model", "m"});
    opencode->setOpencodeSessionID(QStringLiteral("ses_7"));
    tab->refreshPane(opencode);
    const QStringList oc = command(*opencode);
    const qsizetype session = oc.indexOf("--session");
    ASSERT_GE(session, 0);
    EXPECT_EQ(oc[session + 1], QStringLiteral("ses_7"));
    EXPECT_EQ(fixture.monitors->made.last().opencodeSessionID, QStringLiteral("ses_7"));
    EXPECT_EQ(fixture.monitors->made.last().workingDirectory, kFolder);
}

TEST_F(PaneRefreshTest, NewOptionsSwitchTheToolAndAreStoredOnlyWhenTheRelaunchIsPrepared)
{
    settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::Always);
    const std::shared_ptr<Pane> pane = launch(Harness::Cursor, {"--old"});
    pane->setCursorAgentControlPluginDirectory(QStringLiteral("/run/zenquil-cursor-mcp-1"));

    tab->refreshPane(pane, QStringList{"--model", "opus"}, Harness::Claude, {{"K", "v"}}, &settings);

    EXPECT_EQ(pane->harness(), Harness::Claude);
    EXPECT_TRUE(fixture.injection->removedPluginDirectories.contains(QStringLiteral("/run/zenquil-cursor-mcp-1")));
    EXPECT_FALSE(pane->cursorAgent().agentControlPluginDirectory);
    EXPECT_TRUE(pane->agentControlInjectionEnabled()); // the "always" policy
    // The injection appends "--mcp" for an injected pane.
    EXPECT_EQ(command(*pane), (QStringList{"claude", "--settings", settingsFile(*pane), "--model", "opus", "--mcp"}));
    EXPECT_EQ(pane->extraArgs(), (QStringList{"--model", "opus"}));
    EXPECT_EQ(pane->extraEnvVars(), (QMap<QString, QString>{{"K", "v"}}));
    EXPECT_EQ(pane->statusLineMonitor()->harness(), Harness::Claude);

    // Refused: the pane fails, keeps its (ended) controller and its previous options, but the
    // new tool and monitor stay.
    fixture.injection->refusal = QStringLiteral("Agent Control is unavailable.");
    const std::shared_ptr<TerminalController> old = pane->terminalController();
    const QUuid token = pane->restartToken();
    tab->refreshPane(pane, QStringList{"--x"}, Harness::Codex, {{"N", "1"}}, &settings);
    EXPECT_EQ(pane->terminalController(), old);
    EXPECT_EQ(pane->restartToken(), token);
    ASSERT_TRUE(pane->setupState());
    EXPECT_EQ(pane->harness(), Harness::Codex);
    EXPECT_EQ(pane->statusLineMonitor()->harness(), Harness::Codex);
    EXPECT_EQ(pane->extraArgs(), (QStringList{"--model", "opus"}));
    EXPECT_EQ(pane->extraEnvVars(), (QMap<QString, QString>{{"K", "v"}}));
}

TEST_F(PaneRefreshTest, NewOptionsToTheShellDropTheMonitorAndTheCommand)
{
    const std::shared_ptr<Pane> pane = launch(Harness::Shell, {});
    pane->installStatusLineMonitor(nullptr);
    tab->refreshPane(pane, QStringList{}, Harness::Shell, {}, &settings);
    EXPECT_FALSE(pane->statusLineMonitor());
    EXPECT_FALSE(pane->terminalController()->pendingCommandArgs());

    const std::shared_ptr<Pane> agent = launch(Harness::Claude, {});
    tab->refreshPane(agent, QStringList{}, Harness::Shell, {}, &settings);
    EXPECT_FALSE(agent->statusLineMonitor());
    EXPECT_TRUE(fixture.monitors->log->contains("claude monitor stop"));
    EXPECT_FALSE(agent->terminalController()->pendingCommandArgs());
}

TEST_F(PaneRefreshTest, PanesWithoutAControllerAreNotRelaunched)
{
    const std::shared_ptr<Pane> pane = launch(Harness::Claude, {});
    pane->installTerminalController(nullptr);
    const QUuid token = pane->restartToken();
    tab->refreshPane(pane);
    tab->refreshPane(pane, QStringList{"--a"}, Harness::Codex, {}, &settings);
    EXPECT_EQ(pane->restartToken(), token);
    EXPECT_EQ(pane->harness(), Harness::Claude);
    EXPECT_TRUE(pane->extraArgs().isEmpty());
}

TEST_F(PaneRefreshTest, AShellPaneOpensInTheActivePanesFolderUnmanagedAndOutOfFocusMode)
{
    const std::shared_ptr<Pane> source = launch(Harness::Claude, {});
    const std::shared_ptr<Pane> other = launch(Harness::Codex, {});
    tab->setFocusedPane(other->id(), QStringLiteral("test"));

    const std::shared_ptr<Pane> shell = tab->openShellPane(source, &settings, &state);
    ASSERT_TRUE(shell);
    EXPECT_FALSE(tab->focusedPaneID());
    EXPECT_EQ(shell->name(), QStringLiteral("shell:p"));
    EXPECT_EQ(shell->harness(), Harness::Shell);
    EXPECT_EQ(shell->worktreeDirectory(), kFolder);
    EXPECT_FALSE(shell->worktreeIsManaged());
    EXPECT_FALSE(shell->statusLineMonitor());
    EXPECT_EQ(tab->panes().last(), shell);

    // A source without a process folder: the tab's folder; the name is made unique.
    source->terminalController()->setPendingDirectory(std::nullopt);
    const std::shared_ptr<Pane> second = tab->openShellPane(source, &settings, &state);
    EXPECT_EQ(second->name(), QStringLiteral("shell:p-2"));
    EXPECT_FALSE(second->worktreeDirectory());
    EXPECT_EQ(second->terminalController()->pendingDirectory(), tab->directory());

    EXPECT_EQ(tab->openShellPane(nullptr, nullptr, nullptr)->name(), QStringLiteral("shell"));
}

TEST_F(PaneRefreshTest, OpenShellInPaneGoesThroughTheInstalledSupport)
{
    const std::shared_ptr<Pane> pane = launch(Harness::Codex, {QStringLiteral("--model"), QStringLiteral("m")});
    const std::shared_ptr<TerminalController> agent = pane->terminalController();
    ASSERT_TRUE(agent);

    tab->openShellInPane(*pane);
    ASSERT_TRUE(pane->terminalController());
    EXPECT_NE(pane->terminalController(), agent);
    EXPECT_EQ(pane->harness(), Harness::Shell);
    EXPECT_EQ(pane->terminalController()->pendingCommandArgs(), std::nullopt);
    EXPECT_FALSE(pane->statusLineMonitor());

    // The stand-in launches nothing: the pane keeps what it has.
    const std::shared_ptr<Pane> kept = launch(Harness::Claude, {});
    const std::shared_ptr<TerminalController> keptController = kept->terminalController();
    {
        WorkspaceServices::Set services = WorkspaceServices::current();
        services.relaunch = nullptr;
        const WorkspaceServices::Set launching = WorkspaceServices::install(services);
        tab->openShellInPane(*kept);
        WorkspaceServices::install(launching);
    }
    EXPECT_EQ(kept->terminalController(), keptController);
    EXPECT_EQ(kept->harness(), Harness::Claude);
}

} // namespace
} // namespace zenquil
