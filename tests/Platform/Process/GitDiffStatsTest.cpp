/*
 * Checks the reading of git's short diff summary and the run of git behind it. The parse test
 * feeds texts straight in; the repository tests go through compute() on a temporary folder, which
 * ends in counts or in no value. No value means that git could give no answer, while {0, 0} means
 * a clean tree, and the tests hold the two apart. Two stub scripts take git's place to check the
 * call itself and the time limit.
 */
#include "Platform/Process/GitDiffStats.h"

#include "Platform/Process/ProcessTestSupport.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zenquil;
using namespace std::chrono_literals;
using Counts = GitDiffStats::LineCounts;
using zenquil::testing::ScopedEnvironmentVariable;
using zenquil::testing::writeFile;

TEST(GitDiffStatsParse, ReadsInsertionAndDeletionCounts)
{
    struct Case {
        QString text;
        Counts expected;
    };
    // A count that can't be read leaves its side at 0 without spoiling the other: the twenty-digit
    // number overflows, yet the 3 deletions still come through. When a kind occurs twice the last
    // wins, so 1 and then 7 insertions give 7. A tab between number and word does not match.
    const std::vector<Case> cases{
        {" 3 files changed, 10 insertions(+), 2 deletions(-)\n", {10, 2}},
        {"1 file changed, 1 insertion(+)", {1, 0}},
        {"2 files changed, 5 deletions(-)", {0, 5}},
        {"", {0, 0}},
        {"no numbers, at all", {0, 0}},
        {"\t+4 insertions(+), x deletions(-)", {4, 0}},
        {"1 insertion(+), 7 insertions(+)", {7, 0}},
        {"99999999999999999999 insertions(+), 3 deletions(-)", {0, 3}},
        {"4\tinsertions(+)", {0, 0}},
    };
    for (const Case& c : cases) {
        const Counts counts = GitDiffStats::parse(c.text);
        EXPECT_EQ(counts.added, c.expected.added) << c.text.toStdString();
        EXPECT_EQ(counts.removed, c.expected.removed) << c.text.toStdString();
    }
}

namespace {

class GitDiffStatsRepo : public ::testing::Test {
protected:
    GitDiffStatsRepo()
        : author("GIT_AUTHOR_NAME", "Test Author")
        , authorEmail("GIT_AUTHOR_EMAIL", "author@example.invalid")
        , committer("GIT_COMMITTER_NAME", "Test Committer")
        , committerEmail("GIT_COMMITTER_EMAIL", "committer@example.invalid")
        , noSystemConfig("GIT_CONFIG_NOSYSTEM", "1")
    {
    }

    void git(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(repo.path());
        p.start("git", QStringList{"-c", "init.defaultBranch=main"} + args);
        ASSERT_TRUE(p.waitForFinished(zenquil::testing::scaledDeadlineMs(10000)));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    std::optional<Counts> compute(const QString& folder, GitDiffStats::Options options = {})
    {
        return QCoro::waitFor(GitDiffStats::compute(folder, options));
    }

    zenquil::testing::ScopedTestHome home;
    // A fixed identity lets the commit work with no git user configured, and system-wide git
    // settings stay out of it.
    ScopedEnvironmentVariable author, authorEmail, committer, committerEmail, noSystemConfig;
    QTemporaryDir repo;
};

} // namespace

TEST_F(GitDiffStatsRepo, CountsChangesAgainstTheLastCommit)
{
    git({"init", "-q"});
    EXPECT_EQ(compute(repo.path()), std::nullopt) << "no commit yet";

    ASSERT_TRUE(writeFile(repo.filePath("file.txt"), "a\nb\nc\n"));
    git({"add", "file.txt"});
    git({"commit", "-q", "-m", "first"});
    EXPECT_EQ(compute(repo.path()), (Counts{0, 0})) << "clean tree";

    // Replacing b by B counts as one line added and one removed, and the new d adds another: {2,
    // 1}.
    ASSERT_TRUE(writeFile(repo.filePath("file.txt"), "a\nB\nc\nd\n"));
    EXPECT_EQ(compute(repo.path()), (Counts{2, 1}));
}

TEST_F(GitDiffStatsRepo, NoWorkingTreeGivesNothing)
{
    EXPECT_EQ(compute(repo.path()), std::nullopt) << "not a repository";
    EXPECT_EQ(compute(repo.filePath("missing")), std::nullopt) << "no such folder";
    GitDiffStats::Options noGit;
    noGit.gitProgram = repo.filePath("no-git-here");
    EXPECT_EQ(compute(repo.path(), noGit), std::nullopt) << "no git";
}

TEST_F(GitDiffStatsRepo, RunsGitDirectlyWithoutPromptsAndGivesUpAfterTheTimeOut)
{
    QTemporaryDir bin;
    // Answers only when called the way the real command is.
    GitDiffStats::Options stub;
    // Each check has its own exit status, and a failed one keeps the echo from running, so {4, 0}
    // shows that all three held.
    stub.gitProgram = zenquil::testing::writeScript(
        bin.path(), "git",
        "[ \"$*\" = 'diff --shortstat HEAD' ] || exit 2\n"
        "[ \"$GIT_TERMINAL_PROMPT\" = 0 ] || exit 3\n"
        "[ \"$(readlink /proc/self/fd/0)\" = /dev/null ] || exit 4\n"
        "echo ' 1 file changed, 4 insertions(+)'");
    EXPECT_EQ(compute(repo.path(), stub), (Counts{4, 0}));

    GitDiffStats::Options hanging;
    // An ignored signal stays ignored across exec, so the sleep itself shrugs off SIGTERM and
    // something stronger must end it.
    hanging.gitProgram = zenquil::testing::writeScript(bin.path(), "hanging-git", "trap '' TERM\nexec sleep 1000");
    hanging.timeout = 100ms;
    hanging.killGrace = 50ms;
    EXPECT_EQ(compute(repo.path(), hanging), std::nullopt);
}
