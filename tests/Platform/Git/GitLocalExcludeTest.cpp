#include "Platform/Git/GitLocalExclude.h"

#include "Platform/Git/GitTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace zenquil {
namespace {

class GitLocalExcludeTest : public testing::GitTestBase {
protected:
    testing::Outcome<bool> exclude(const QString& folder)
    {
        return testing::awaitVoid(GitLocalExclude::ensureListed(GitCommandRunner(folder, options()), ".zenquil/"));
    }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static int countLines(const QByteArray& contents, const QByteArray& line)
    {
        int n = 0;
        for (const QByteArray& l : contents.split('\n'))
            n += l == line ? 1 : 0;
        return n;
    }
};

// A managed worktree under ".zenquil/" never shows as untracked, whichever checkout of the
// repository the tab is on, and the exclusion is written once, to git's own file.
TEST_F(GitLocalExcludeTest, TheManagedFolderIsExcludedOnceInTheFileGitReads)
{
    struct Case {
        QString name;
        // Prepares the repository; gives the folder the tab is on.
        std::function<QString(const QString& app)> tabFolder;
        QByteArray before; // the exclude file's contents first; empty: none
        int added;         // lines added
    };
    const std::vector<Case> cases{
        {"main checkout", [](const QString& app) { return app; }, "# git ls-files --others --exclude-from\n", 1},
        {"no exclude file yet", [](const QString& app) { return app; }, "", 1},
        {"last line without a line break", [](const QString& app) { return app; }, "*.log", 1},
        {"already there, anchored", [](const QString& app) { return app; }, "/.zenquil/\n", 0},
        {"already there, without a slash", [](const QString& app) { return app; }, ".zenquil\n", 0},
        {"linked worktree",
         [this](const QString& app) {
             const QString linked = path("linked");
             git(app, {"worktree", "add", "-q", "-b", "linked", linked});
             return linked;
         },
         "", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString app = makeRepository(QString("x%1").arg(++n));
        const QString excludeFile = app + "/.git/info/exclude";
        QFile::remove(excludeFile);
        if (!c.before.isEmpty())
            testing::writeFile(excludeFile, c.before);
        const QString folder = c.tabFolder(app);
        QDir().mkpath(folder + "/.zenquil/worktrees/w");
        testing::writeFile(folder + "/.zenquil/worktrees/w/file", "x\n");

        for (int round = 0; round < 2; ++round) {
            const auto outcome = exclude(folder);
            ASSERT_TRUE(outcome.value) << outcome.errorText().toStdString();
        }

        const QByteArray after = read(excludeFile);
        EXPECT_TRUE(after.startsWith(c.before));
        EXPECT_EQ(countLines(after, ".zenquil/"), c.added);
        EXPECT_TRUE(after.endsWith('\n'));
        EXPECT_EQ(git(folder, {"status", "--porcelain", "--untracked-files=all"}), "");
        // Nothing that would be committed.
        EXPECT_FALSE(QFileInfo::exists(folder + "/.gitignore"));
    }
}

TEST_F(GitLocalExcludeTest, TheFileKeepsItsModeAndGitsErrorsArePassedOn)
{
    const QString app = makeRepository();
    const QString excludeFile = app + "/.git/info/exclude";
    testing::writeFile(excludeFile, "*.tmp\n");
    ASSERT_EQ(::chmod(QFile::encodeName(excludeFile).constData(), 0640), 0);
    ASSERT_TRUE(exclude(app).value);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(excludeFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const QString plain = path("plain");
    QDir().mkpath(plain);
    EXPECT_TRUE(exclude(plain).error);
    EXPECT_FALSE(QFileInfo::exists(plain + "/.git"));
}

TEST_F(GitLocalExcludeTest, ALineCountsWithOrWithoutItsSlashes)
{
    struct Case {
        QByteArray contents;
        bool listed;
    };
    const std::vector<Case> cases{
        {"", false},
        {".zenquil/\n", true},
        {"/.zenquil/", true},
        {"  .zenquil  \n", true},
        {"/.zenquil\n", true},
        {"# .zenquil/\n", false},
        {".zenquil/worktrees/\n", false},
        {"!.zenquil/\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitLocalExclude::lists(c.contents, ".zenquil/"), c.listed) << c.contents.toStdString();
}

} // namespace
} // namespace zenquil
