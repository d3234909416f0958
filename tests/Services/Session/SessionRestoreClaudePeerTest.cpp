#include "Models/AppSettings.h"
#include "Platform/Process/ConversationHistory.h"
#include "Platform/Terminal/PtyProcess.h"
#include "Services/Session/SessionRestore.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestEnvironment.h"
#include "support/TestPeers.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

bool writeTranscriptFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The real CLI, offline, started with the arguments a restore gives a stored Claude pane.
TEST(SessionRestoreClaudePeerTest, ARestoredPaneStartsTheRealCliAndKeepsItRunning)
{
    const QString claude = test::requirePeerCommand(QStringLiteral("claude"));
    ASSERT_FALSE(claude.isEmpty());

    struct Case {
        const char* name;
        QStringList stored;
        bool conversation;
        bool continues;
    };
    const std::vector<Case> cases{
        {"never had a conversation", {}, false, false},
        {"a --continue an earlier restore stored", {QStringLiteral("--continue")}, false, false},
        {"a conversation to continue", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedTestHome home;
        testing::ScopedWorkspaceDoubles doubles;
        const QString project = home.path(QStringLiteral("project"));
        QDir().mkpath(project);
        // Onboarding done, the folder trusted and a made-up key accepted, so the CLI gets past
        // its first screens without a network.
        ASSERT_TRUE(writeTranscriptFile(
            home.home() + QStringLiteral("/.claude.json"),
            QStringLiteral(R"({"hasCompletedOnboarding":true,"theme":"dark","projects":{"%1":{"hasTrustDialogAccepted":true}},"customApiKeyResponses":{"approved":["sk-ant-offline-test"],"rejected":[]}})")
                .arg(project)
                .toUtf8()));
        if (c.conversation) {
            ASSERT_TRUE(writeTranscriptFile(
                home.home() + QStringLiteral("/.claude/projects/") + ConversationHistory::claudeProjectName(project)
                    + QStringLiteral("/4fe99f81-b4aa-4fee-9164-886b4c15d4ee.jsonl"),
                QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"hello"},"uuid":"3b0326fe-33c0-4c09-b046-63a4f162a526","timestamp":"2026-12-16T00:13:01.476Z","entrypoint":"cli","cwd":"%1","sessionId":"4fe99f81-b4aa-4fee-9164-886b4c15d4ee","version":"2.1.347"})")
                        .arg(project)
                        .toUtf8()
                    + '\n'));
        }

        AppSettings settings;
        settings.setContinueOnRestart(true);
        PersistedPane stored;
        stored.id = Uuid::create();
        stored.name = QStringLiteral("p");
        stored.harness = Harness::Claude;
        stored.worktreeDirectory = project;
        stored.extraArgs = c.stored;
        stored.agentControlInjectionEnabled = false;
        PersistedSession session;
        session.tabs << PersistedTab{Uuid::create(), QStringLiteral("App"), project, std::nullopt, {stored}};
        std::optional<PaneLauncher::AddPaneRequest> request;
        AppState state;
        SessionRestore::apply(state, settings, session,
                              [&request](const std::shared_ptr<Tab>& tab, const PaneLauncher::AddPaneRequest& r) {
                                  request = r;
                                  Pane::Creation creation;
                                  creation.id = *r.id;
                                  creation.name = r.name;
                                  creation.harness = r.harness;
                                  creation.tab = tab;
                                  std::shared_ptr<Pane> pane = Pane::create(creation);
                                  tab->appendPane(pane);
                                  return pane;
                              });
        ASSERT_TRUE(request);
        const QStringList launchArgs = request->launchArgs.value_or(request->extraArgs);
        EXPECT_EQ(launchArgs.contains(QStringLiteral("--continue")), c.continues);

        PtyProcess process;
        QByteArray output;
        process.onOutput = [&](QByteArrayView bytes) {
            output.append(bytes.data(), bytes.size());
            return bytes.size();
        };
        PtyProcess::Options options;
        options.executable = claude;
        options.arguments = launchArgs;
        options.workingDirectory = project;
        options.environment = {QStringLiteral("HOME=") + home.home(), QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                               QStringLiteral("TERM=xterm-256color"), QStringLiteral("ANTHROPIC_API_KEY=sk-ant-offline-test"),
                               QStringLiteral("ANTHROPIC_BASE_URL=http://127.0.0.1:9"), QStringLiteral("DISABLE_AUTOUPDATER=1"),
                               QStringLiteral("XDG_CONFIG_HOME=") + home.configHome(),
                               QStringLiteral("XDG_DATA_HOME=") + home.dataHome()};
        ASSERT_EQ(process.start(options), 0);
        const auto text = [&] {
            static const QRegularExpression escapes(
                QStringLiteral("\x1b(\\[[0-9;?<>=]*[A-Za-z]|\\][^\x07]*\x07|[=>()][0-9A-B]?)|\\s"));
            return QString::fromUtf8(output).remove(escapes);
        };
        // Up when its prompt line shows its mode hint; a start that fails ends the process.
        const auto promptShown = [&] { return text().contains(QStringLiteral("shift+tab")); };
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return promptShown() || process.hasFinished(); }, 30000))
            << text().toStdString();
        EXPECT_TRUE(process.isRunning()) << text().toStdString();
        EXPECT_FALSE(text().contains(QStringLiteral("Noconversationfound"))) << text().toStdString();
        process.terminate();
        EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return process.hasFinished(); }, 10000));
    }
}

} // namespace
} // namespace zenquil
