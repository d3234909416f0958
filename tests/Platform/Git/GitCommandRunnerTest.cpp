#include "Platform/Git/GitCommandRunner.h"

#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/GitLaunchError.h"
#include "Platform/Git/GitTimeoutError.h"
#include "Platform/Git/GitTestSupport.h"
#include "Support/Async.h"
#include "support/TestDeadline.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>

using namespace zenquil;
using namespace zenquil::testing;
using namespace std::chrono_literals;

namespace {

class GitCommandRunnerTest : public GitTestBase {
protected:
    // A stand-in for git: a /bin/sh script in its own folder.
    QString stub(const QByteArray& body)
    {
        const QString folder = path(QStringLiteral("bin"));
        QDir().mkpath(folder);
        return writeScript(folder, QStringLiteral("git-%1").arg(++stubs_), body);
    }

    GitCommandRunner runner(const QString& gitPath, const QString& directory = {})
    {
        return GitCommandRunner(directory.isEmpty() ? root() : directory, options(gitPath));
    }

    QString marker() const { return path(QStringLiteral("marker")); }
    QByteArray touchMarker() const { return "echo run > '" + marker().toUtf8() + "'\n"; }

private:
    int stubs_ = 0;
};

} // namespace

TEST_F(GitCommandRunnerTest, NonZeroExitBecomesAGitCommandErrorDescribedByStandardError)
{
    struct Case {
        QByteArray body;
        QStringList args;
        int exitCode;
        QString standardError;
        QString description;
    };
    const std::vector<Case> cases{
        {"printf 'fatal: not a git repository\\n' >&2; exit 128", {"worktree", "list", "--porcelain"}, 128,
         "fatal: not a git repository\n", "fatal: not a git repository"},
        {"exit 1", {"worktree", "add"}, 1, "", "git exited with status 1: git worktree add"},
        {"printf '  \\n\\t\\n' >&2; exit 3", {"fetch", "origin", "a b"}, 3, "  \n\t\n",
         "git exited with status 3: git fetch origin a b"},
        {"printf 'bad \\377 byte' >&2; exit 2", {"worktree", "remove", "/src/app/.zenquil/worktrees/fix-1"}, 2, "",
         "git exited with status 2: git worktree remove /src/app/.zenquil/worktrees/fix-1"},
    };
    for (const Case& c : cases) {
        const GitCommandRunner git = runner(stub(c.body));
        const GitCommandError expected(c.args, c.exitCode, c.standardError);
        const auto effect = awaitVoid(git.runGit(c.args));
        const auto output = await(git.runGitOutput(c.args));
        for (const auto& error : {effect.errorAs<GitCommandError>(), output.errorAs<GitCommandError>()}) {
            ASSERT_TRUE(error.has_value()) << c.body.toStdString();
            EXPECT_EQ(*error, expected) << c.body.toStdString();
            EXPECT_EQ(error->description(), c.description);
            EXPECT_EQ(QString::fromUtf8(error->what()), c.description);
        }
        EXPECT_FALSE(QCoro::waitFor(git.refExists(QStringLiteral("main"))));
    }
}

TEST_F(GitCommandRunnerTest, GitGetsTheArgumentsUnchangedInTheFolderWithoutATerminalOrInput)
{
    const QString folder = path(QStringLiteral("tab folder"));
    QDir().mkpath(folder);
    const GitCommandRunner git = runner(stub("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                                             "pwd\n"
                                             "echo \"prompt=$GIT_TERMINAL_PROMPT\"\n"
                                             "readlink /proc/$$/fd/0\n"
                                             "if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo no-tty; fi"),
                                        folder);
    const QStringList args{"fetch", "origin", "feature one", "", "--", "$HOME", "'q'"};
    const auto output = await(git.runGitOutput(args));
    ASSERT_TRUE(output.value) << output.errorText().toStdString();
    EXPECT_EQ(*output.value, "[fetch]\n[origin]\n[feature one]\n[]\n[--]\n[$HOME]\n['q']\n" + folder
                                 + "\nprompt=0\n/dev/null\nno-tty\n");

    const auto spans = writtenSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].name, "tab.git.command");
    const QJsonObject expectedAttributes{{"cwd", folder}, {"args", "fetch origin feature one  -- $HOME 'q'"}};
    EXPECT_EQ(spans[0].attributes, expectedAttributes);
}

TEST_F(GitCommandRunnerTest, OutputIsCollectedWholeFromBothStreamsAndInvalidUtf8GivesEmptyText)
{
    // Far more than a pipe holds, on both streams at once.
    const QByteArray bulk = "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2; ";
    const auto output = await(runner(stub(bulk + "exit 0")).runGitOutput({"worktree", "list"}));
    ASSERT_TRUE(output.value) << output.errorText().toStdString();
    EXPECT_EQ(*output.value, QString(300000, QLatin1Char('a')));

    const auto failed = awaitVoid(runner(stub(bulk + "exit 5")).runGit({"worktree", "list"}));
    const auto error = failed.errorAs<GitCommandError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->standardError(), QString(300000, QLatin1Char('b')));

    const auto invalid = await(runner(stub("printf 'ok \\377\\n'")).runGitOutput({"rev-parse", "HEAD"}));
    ASSERT_TRUE(invalid.value) << invalid.errorText().toStdString();
    EXPECT_EQ(*invalid.value, QString());

    const auto untrimmed = await(runner(stub("printf '  x\\n\\n'")).runGitOutput({"rev-parse", "HEAD"}));
    EXPECT_EQ(untrimmed.value, QString("  x\n\n"));
}

TEST_F(GitCommandRunnerTest, AMissingProgramIsALaunchErrorAndStillASpan)
{
    const GitCommandRunner git = runner(path(QStringLiteral("no/such/git")));
    const auto effect = awaitVoid(git.runGit({"worktree", "list"}));
    const auto output = await(git.runGitOutput({"worktree", "list"}));
    EXPECT_TRUE(effect.errorAs<GitLaunchError>()) << effect.errorText().toStdString();
    EXPECT_TRUE(output.errorAs<GitLaunchError>()) << output.errorText().toStdString();
    EXPECT_FALSE(effect.errorAs<GitCommandError>());
    EXPECT_FALSE(QCoro::waitFor(git.refExists(QStringLiteral("main"))));
    EXPECT_EQ(gitCommands(), QStringList({"worktree list", "worktree list", "rev-parse -q --verify main^{commit}"}));
}

TEST_F(GitCommandRunnerTest, CancellingARunningGitTerminatesItWithTheSignalAsStatus)
{
    const GitCommandRunner git = runner(stub(touchMarker() + "sleep 120"));
    CancelToken token;
    QElapsedTimer clock;
    clock.start();
    auto task = git.runGit({"fetch", "origin", "main"}, token);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker()); }));
    token.cancel();
    const auto outcome = awaitVoid(std::move(task));
    const auto error = outcome.errorAs<GitCommandError>();
    ASSERT_TRUE(error) << outcome.errorText().toStdString();
    EXPECT_EQ(error->exitCode(), SIGTERM);
    EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(10000));

    // The span covers the run until git ended.
    const auto spans = writtenSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].attributes.value("args").toString(), "fetch origin main");
}

TEST_F(GitCommandRunnerTest, CancellationOutsideARunningGit)
{
    // Already cancelled: nothing starts.
    {
        CancelToken token;
        token.cancel();
        const auto outcome = await(runner(stub(touchMarker())).runGitOutput({"worktree", "list"}, token));
        EXPECT_TRUE(outcome.errorAs<Cancelled>()) << outcome.errorText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(marker()));
    }
    // A git that still ends well after the cancel: the result is dropped.
    {
        CancelToken token;
        auto task = runner(stub("trap 'exit 0' TERM\n" + touchMarker() + "while :; do sleep 0.05; done"))
                        .runGitOutput({"worktree", "list"}, token);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker()); }));
        token.cancel();
        const auto outcome = await(std::move(task));
        EXPECT_TRUE(outcome.errorAs<Cancelled>()) << outcome.errorText().toStdString();
    }
}

TEST_F(GitCommandRunnerTest, EachKindOfCommandHasItsOwnTimeOut)
{
    struct Case {
        QStringList args;
        std::chrono::milliseconds GitCommandRunner::Options::*timeout;
    };
    const std::vector<Case> cases{
        {{"worktree", "list", "--porcelain"}, &GitCommandRunner::Options::shortTimeout},
        {{"rev-parse", "-q", "--verify", "main^{commit}"}, &GitCommandRunner::Options::shortTimeout},
        {{"fetch", "origin", "main"}, &GitCommandRunner::Options::fetchTimeout},
        {{"worktree", "add", ".zenquil/worktrees/x", "x"}, &GitCommandRunner::Options::worktreeChangeTimeout},
        {{"worktree", "remove", "/src/app/.zenquil/worktrees/x"}, &GitCommandRunner::Options::worktreeChangeTimeout},
    };
    const QString sleeper = stub("sleep 120");
    for (const Case& c : cases) {
        GitCommandRunner::Options o = options(sleeper);
        o.shortTimeout = o.fetchTimeout = o.worktreeChangeTimeout = 60s;
        o.*c.timeout = 150ms;
        QElapsedTimer clock;
        clock.start();
        const auto outcome = awaitVoid(GitCommandRunner(root(), o).runGit(c.args));
        const auto error = outcome.errorAs<GitTimeoutError>();
        ASSERT_TRUE(error) << c.args.join(' ').toStdString() << ": " << outcome.errorText().toStdString();
        EXPECT_EQ(*error, GitTimeoutError(c.args, 150ms));
        EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(5000)) << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(GitTimeoutError({"fetch", "origin", "main"}, 120s).description(),
              "git did not finish within 120 s: git fetch origin main");
}

TEST_F(GitCommandRunnerTest, AGitThatIgnoresTerminationIsKilledAfterTheGrace)
{
    GitCommandRunner::Options o = options(stub("trap '' TERM\nsleep 120"));
    o.shortTimeout = 100ms;
    o.killGrace = 100ms;
    QElapsedTimer clock;
    clock.start();
    const auto outcome = await(GitCommandRunner(root(), o).runGitOutput({"worktree", "list"}));
    EXPECT_TRUE(outcome.errorAs<GitTimeoutError>()) << outcome.errorText().toStdString();
    EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(5000));
}

TEST_F(GitCommandRunnerTest, RefExistsAsksForACommit)
{
    const QString app = makeRepository();
    git(app, {"tag", "v1"});
    git(app, {"tag", "-a", "-m", "annotated", "v2"});
    git(app, {"branch", "feature/x"});
    const GitCommandRunner runner(app, options());
    struct Case {
        QString revision;
        bool exists;
    };
    const std::vector<Case> cases{
        {"main", true},         {"v1", true},    {"v2", true}, {"refs/heads/feature/x", true},
        {"origin/main", true},  {"nothing", false}, {"HEAD^{tree}", false}, {"refs/heads/nothing", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QCoro::waitFor(runner.refExists(c.revision)), c.exists) << c.revision.toStdString();
    EXPECT_EQ(gitCommands().first(), "rev-parse -q --verify main^{commit}");
}

TEST_F(GitCommandRunnerTest, WithTracingOffARunIsStillLogged)
{
    TracingService off;
    off.configure(false, traces());
    GitCommandRunner::Options o = options(stub("exit 0"));
    o.tracing = &off;
    const QString folder = path(QStringLiteral("logged"));
    QDir().mkpath(folder);
    const auto outcome = awaitVoid(GitCommandRunner(folder, o).runGit({"worktree", "list", "--porcelain"}));
    ASSERT_TRUE(outcome.value) << outcome.errorText().toStdString();
    const QString expected = "tab.git.command args=worktree list --porcelain cwd=" + folder;
    bool found = false;
    for (const AppLog::Entry& entry : AppLog::entries())
        found = found || entry.message == expected;
    EXPECT_TRUE(found);
}
