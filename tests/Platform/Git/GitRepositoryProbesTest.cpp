#include "Platform/Git/GitRepositoryProbes.h"
#include "Platform/Git/GitTestSupport.h"
#include "support/TestDeadline.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using Probes = GitRepositoryProbes;

class GitRepositoryProbesTest : public testing::GitTestBase {
protected:
    std::optional<QString> branchOf(const QString& folder, Probes::Options options = Probes::Options())
    {
        return QCoro::waitFor(Probes::fetchBranch(folder, options));
    }
    std::optional<RepoIdentity> originOf(const QString& folder, Probes::Options options = Probes::Options())
    {
        return QCoro::waitFor(Probes::fetchOriginRepoIdentity(folder, options));
    }
    // Options whose git is a script with the given body.
    Probes::Options stubGit(const QByteArray& body)
    {
        Probes::Options o;
        o.gitPath = testing::writeScript(root(), QStringLiteral("stub-git"), body);
        return o;
    }
};

TEST_F(GitRepositoryProbesTest, TheBranchOfARealCheckout)
{
    const QString app = makeRepository();
    EXPECT_EQ(branchOf(app), QStringLiteral("main"));

    git(app, {"checkout", "-q", "-b", "feature/pr-tracking"});
    EXPECT_EQ(branchOf(app), QStringLiteral("feature/pr-tracking"));

    git(app, {"checkout", "-q", "--detach"});
    EXPECT_EQ(branchOf(app), std::nullopt);

    EXPECT_EQ(branchOf(root()), std::nullopt);                       // not a repository
    EXPECT_EQ(branchOf(path(QStringLiteral("missing"))), std::nullopt); // no such folder
}

TEST_F(GitRepositoryProbesTest, TheOriginRemoteInEachForm)
{
    const QString app = makeRepository();
    struct Case {
        const char* url;
        std::optional<RepoIdentity> expected;
    };
    const std::vector<Case> cases{
        {"https://x-access-token:s3cret@github.com/acme/widgets.git", RepoIdentity{"github.com", "acme", "widgets"}},
        {"http://git.example.org/group/sub/tool", RepoIdentity{"git.example.org", "sub", "tool"}},
        {"ssh://git@github.com:22/acme/widgets.git", RepoIdentity{"github.com", "acme", "widgets"}},
        {"git@github.com:acme/widgets.git", RepoIdentity{"github.com", "acme", "widgets"}},
        {"/srv/git/widgets.git", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        git(app, {"remote", "set-url", "origin", QString::fromLatin1(c.url)});
        EXPECT_EQ(originOf(app), c.expected);
    }

    git(app, {"remote", "remove", "origin"});
    EXPECT_EQ(originOf(app), std::nullopt);
    EXPECT_EQ(originOf(root()), std::nullopt);
}

TEST_F(GitRepositoryProbesTest, GitCanNeverPromptAndItsOutputIsTrimmed)
{
    // What git sees: its prompt switch, its standard input and whether it leads its own session.
    const Probes::Options options = stubGit(
        "printf '  prompt=%s stdin=%s session=%s \\n\\n' \"$GIT_TERMINAL_PROMPT\" \"$(readlink /proc/$$/fd/0)\" "
        "\"$([ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo own || echo shared)\"; echo noise >&2; exit 3");
    EXPECT_EQ(branchOf(root(), options), QStringLiteral("prompt=0 stdin=/dev/null session=own"));
}

TEST_F(GitRepositoryProbesTest, OutputThatNamesNoBranchGivesNothing)
{
    struct Case {
        const char* name;
        QByteArray body;
    };
    const std::vector<Case> cases{
        {"no output", "exit 0"},
        {"only white space", "printf ' \\n\\t\\n'"},
        {"detached", "echo HEAD"},
        {"not UTF-8", "printf 'br\\377nch\\n'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(branchOf(root(), stubGit(c.body)), std::nullopt);
    }

    Probes::Options missing;
    missing.gitPath = path(QStringLiteral("no-such-git"));
    EXPECT_EQ(branchOf(root(), missing), std::nullopt);
    EXPECT_EQ(originOf(root(), missing), std::nullopt);
}

TEST_F(GitRepositoryProbesTest, AHangingGitIsEndedAtTheTimeOutAndAnswersNothing)
{
    // It prints a branch first: a run cut off answers nothing, whatever it wrote.
    Probes::Options options = stubGit("echo main; trap '' TERM; sleep 120 & wait; wait");
    options.timeout = 200ms;
    options.killGrace = 200ms;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(branchOf(root(), options), std::nullopt);
    EXPECT_EQ(originOf(root(), options), std::nullopt);
    EXPECT_LT(timer.elapsed(), zenquil::testing::scaledDeadlineMs(5000));
}

} // namespace
} // namespace zenquil
