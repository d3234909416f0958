/*
 * Runs the worktree resolver against git repositories made for the tests and checks two things
 * together: the outcome, and the exact git commands that led to it. A typed ref passes through
 * stages that can end the search: a managed folder of that name, git's worktree listing, the
 * folder derived from the ref, a fetch with branch lookups, and last a worktree add. The command
 * list shows at which stage a case stopped, so an added or reordered git call fails here even if
 * the result stays right. Commands the tests issue through git() do not appear in that list.
 */
#include "Platform/Git/WorktreeResolver.h"

#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/GitTestSupport.h"
#include "Platform/Git/WorktreeNaming.h"
#include "Platform/Git/WorktreeResolutionError.h"
#include "support/TestDeadline.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace zenquil;
using namespace zenquil::testing;
using namespace std::chrono_literals;

namespace {

using Error = WorktreeResolutionError;

// Adds shortcuts for building a resolver, awaiting a resolution and spelling out expected results
// and command lists. Expected paths are put together from the app folder as text, so they also fix
// the layout ".zenquil/worktrees/<name>" below it.
class WorktreeResolverTest : public GitTestBase {
protected:
    WorktreeResolver resolver(const QString& app) { return WorktreeResolver(app, options()); }

    // Each call builds a new resolver, so nothing can carry over from one resolution to the next
    // except what lies on disk. The temporary lives until await has returned, since both stand in
    // one expression.
    Outcome<ResolvedWorktree> resolve(const QString& app, const QString& userRef,
                                      std::optional<QString> defaultBranch = std::nullopt,
                                      WorktreeBaseRef baseRef = WorktreeBaseRef::Fresh, CancelToken token = {})
    {
        return await(resolver(app).resolveOrAttachWorktree(userRef, std::move(defaultBranch), baseRef, token));
    }

    static QString managed(const QString& app, const QString& name)
    {
        return app + QStringLiteral("/.zenquil/worktrees/") + name;
    }
    // The first flag is false for managed folders and true for worktrees attached from elsewhere,
    // such as the app folder itself. The last one tells a worktree this call added from one that
    // was already there.
    static ResolvedWorktree managedResult(const QString& app, const QString& name, bool created)
    {
        return ResolvedWorktree{name, managed(app, name), managed(app, name), false, created};
    }

    // The commands every resolution that reaches the branch lookups runs first.
    static QStringList lookups(const QString& typed, const QString& branch)
    {
        // The fetch takes the text as typed, while both rev-parse calls use the canonical branch
        // name. The fetch has to come first, or a branch that exists only on origin would not be
        // found yet. Both lookups are expected even when the local branch exists.
        return {"worktree list --porcelain", "fetch origin " + typed,
                "rev-parse -q --verify refs/heads/" + branch + "^{commit}",
                "rev-parse -q --verify refs/remotes/origin/" + branch + "^{commit}"};
    }

    // A commit on a new branch pushed to origin from the seed; the tab folder has not fetched it.
    void pushBranch(const QString& app, const QString& branch)
    {
        const QString seed = seedOf(app);
        git(seed, {"checkout", "-q", "-b", branch, "main"});
        // Slashes become underscores so that the file lands in the seed's top folder: "feature/x"
        // is written as "feature_x", with no subfolder to create.
        writeFile(seed + "/" + QString(branch).replace('/', '_'), "x\n");
        git(seed, {"add", "-A"});
        git(seed, {"commit", "-q", "-m", branch});
        git(seed, {"push", "-q", "origin", branch});
        // Leaves the seed on main, so that a later commit there does not end up on the branch just
        // pushed.
        git(seed, {"checkout", "-q", "main"});
    }

    QString head(const QString& folder, const QString& rev = "HEAD") { return git(folder, {"rev-parse", rev}); }
};

} // namespace

TEST_F(WorktreeResolverTest, ATypedManagedFolderIsDecidedWithoutGit)
{
    const QString app = makeRepository();
    struct Case {
        QString typed;
        std::function<void(const QString& folder)> prepare;
        std::optional<Error> error; // none: reused
    };
    // The marker "gitdir:" may stand anywhere in the .git file, as "mid" shows, but the file has
    // to be valid UTF-8, which the byte 0xff never is. A .git folder means a repository of its own
    // and is refused. The fifo case guards against a hang: opening a pipe for reading blocks until
    // a writer comes, so the kind of file must be checked before it is read.
    const std::vector<Case> cases{
        {"fix-1", [](const QString& f) { writeFile(f + "/.git", "gitdir: /src/app/.git/worktrees/fix-1\n"); }, {}},
        {"mid", [](const QString& f) { writeFile(f + "/.git", "# note\nsee gitdir: here"); }, {}},
        {"own-repo", [](const QString& f) { QDir().mkpath(f + "/.git"); }, Error::invalidWorktreeDirectory("")},
        {"bare", [](const QString&) {}, Error::invalidWorktreeDirectory("")},
        {"nogitdir", [](const QString& f) { writeFile(f + "/.git", "worktree\n"); }, Error::invalidWorktreeDirectory("")},
        {"badbytes", [](const QString& f) { writeFile(f + "/.git", "gitdir: \xff\n"); }, Error::invalidWorktreeDirectory("")},
        {"fifo", [](const QString& f) { ::mkfifo(QFile::encodeName(f + "/.git").constData(), 0600); },
         Error::invalidWorktreeDirectory("")},
    };
    for (const Case& c : cases) {
        const QString folder = managed(app, c.typed);
        QDir().mkpath(folder);
        c.prepare(folder);
        // The padding shows that the text is trimmed before it is used as a folder name; otherwise
        // no managed folder would match and git would be asked.
        const auto outcome = resolve(app, "  " + c.typed + "\n");
        // The error in the table serves as a flag here. Its path is empty, because the folder is
        // not known until the loop builds it, so the comparison makes the error anew with the real
        // path.
        if (c.error) {
            EXPECT_EQ(outcome.errorAs<Error>(), Error::invalidWorktreeDirectory(folder)) << c.typed.toStdString();
        } else {
            EXPECT_EQ(outcome.value, managedResult(app, c.typed, false)) << outcome.errorText().toStdString();
        }
    }
    const auto blank = resolve(app, " \n\t ");
    EXPECT_EQ(blank.errorAs<Error>(), Error::emptyRef());
    EXPECT_EQ(blank.errorText(), "Enter a branch name, ref, or existing worktree name.");
    // Covers the whole table and the blank input: neither a reuse nor a refusal at this stage may
    // start git.
    EXPECT_EQ(gitCommands(), QStringList());
}

TEST_F(WorktreeResolverTest, AListedWorktreeIsAttachedByFolderNameFirstThenByBranch)
{
    const QString app = makeRepository();
    const QString elsewhere = path("elsewhere/login");
    // The two worktrees are crossed on purpose: branch "login" sits in the managed folder "first",
    // and a folder named "login" outside the managed root holds branch "other". A search by branch
    // and one by folder name therefore give different answers for the same text.
    git(app, {"worktree", "add", "-q", "-b", "login", ".zenquil/worktrees/first"});
    git(app, {"worktree", "add", "-q", "-b", "other", elsewhere});

    struct Case {
        QString typed;
        ResolvedWorktree expected;
    };
    // "login" goes to the outside folder, although another worktree has that branch checked out.
    // To reach the branch, the full ref "refs/heads/login" is needed, as no folder has that name.
    // "main" attaches the app folder itself, which git lists like any other worktree.
    const std::vector<Case> cases{
        {"main", {"app", app, app, true, false}},
        {"login", {"login", elsewhere, elsewhere, true, false}},
        {"refs/heads/login", managedResult(app, "first", false)},
        {"other", {"login", elsewhere, elsewhere, true, false}},
    };
    for (const Case& c : cases) {
        const auto outcome = resolve(app, c.typed);
        EXPECT_EQ(outcome.value, c.expected) << c.typed.toStdString() << ": " << outcome.errorText().toStdString();
    }
    // One listing per case and nothing more: a match there ends the resolution before any fetch,
    // so attaching works without a reachable origin.
    EXPECT_EQ(gitCommands(app), QStringList(cases.size(), "worktree list --porcelain"));
}

TEST_F(WorktreeResolverTest, ExistingBranchesGetAManagedWorktree)
{
    struct Case {
        QString typed;
        std::function<void(const QString& app)> prepare;
        QString folder;
        QString add;
        QString checkedOut;
        std::optional<QString> upstream;
    };
    // A local branch is checked out directly and gets no upstream. If the branch exists only on
    // origin, "--track -b" creates the local one under its full canonical name, although the
    // folder is named after the last component: "origin/feature/x" gives branch "feature/x" in
    // folder "x".
    const std::vector<Case> cases{
        {"feature/login", [this](const QString& app) { git(app, {"branch", "feature/login"}); },
         "login", "worktree add .zenquil/worktrees/login feature/login", "feature/login", std::nullopt},
        {"origin/feature/x",
         [this](const QString& app) {
             pushBranch(app, "feature/x");
             git(app, {"fetch", "-q"});
         },
         "x", "worktree add --track -b feature/x .zenquil/worktrees/x origin/feature/x", "feature/x",
         QString("origin/feature/x")},
        // Only the fetch of the typed ref brings origin's branch in.
        {"feature/y", [this](const QString& app) { pushBranch(app, "feature/y"); }, "y",
         "worktree add --track -b feature/y .zenquil/worktrees/y origin/feature/y", "feature/y",
         QString("origin/feature/y")},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own repository (r1, r2, r3), so branches, folders and the recorded
        // commands of one case cannot affect the next.
        const QString app = makeRepository(QString("r%1").arg(++n));
        c.prepare(app);
        const auto outcome = resolve(app, c.typed);
        ASSERT_EQ(outcome.value, managedResult(app, c.folder, true)) << c.typed.toStdString() << ": "
                                                                     << outcome.errorText().toStdString();
        const QString branch = WorktreeNaming::canonicalBranchName(c.typed);
        EXPECT_EQ(gitCommands(app), lookups(c.typed, branch) << c.add);
        const QString folder = managed(app, c.folder);
        // Asks git in the new folder itself, since a correct command line does not yet prove which
        // branch ended up checked out there.
        EXPECT_EQ(git(folder, {"rev-parse", "--abbrev-ref", "HEAD"}), c.checkedOut);
        if (c.upstream) {
            EXPECT_EQ(git(folder, {"rev-parse", "--abbrev-ref", "@{upstream}"}), *c.upstream);
        }
    }
}

TEST_F(WorktreeResolverTest, NewBranchesStartFromTheBaseAndAreNamedAfterTheFolder)
{
    // One row describes the repository, the base wanted and the commands expected beyond the
    // shared lookups. When an error is given, startsAt is not used.
    struct Case {
        QString typed;
        std::optional<QString> defaultBranch;
        WorktreeBaseRef base;
        bool originGone;
        QStringList then;       // after the lookups
        QString startsAt;       // "head", "origin" (origin's main) or "local" (the local main)
        std::optional<Error> error;
    };
    const QString w = ".zenquil/worktrees/";
    // With Head as base the default branch is not fetched. With Fresh it is, and origin's copy is
    // used if that fetch succeeds; if it fails, the local branch of that name stands in, and if
    // that is missing too, the error names the default branch and not the typed text.
    // "feature/topic" matches no branch, so the new one is called "topic" like its folder. Without
    // any default branch, Fresh ends right after the lookups.
    const std::vector<Case> cases{
        {"topic", "main", WorktreeBaseRef::Head, false,
         {"rev-parse -q --verify topic^{commit}", "worktree add -b topic " + w + "topic HEAD"}, "head", {}},
        {"topic", "main", WorktreeBaseRef::Fresh, false,
         {"fetch origin main", "rev-parse -q --verify topic^{commit}", "worktree add -b topic " + w + "topic origin/main"},
         "origin", {}},
        {"feature/topic", "main", WorktreeBaseRef::Fresh, true,
         {"fetch origin main", "rev-parse -q --verify main^{commit}", "rev-parse -q --verify topic^{commit}",
          "worktree add -b topic " + w + "topic main"},
         "local", {}},
        {"topic", "nosuch", WorktreeBaseRef::Fresh, true,
         {"fetch origin nosuch", "rev-parse -q --verify nosuch^{commit}"}, "", Error::refNotFound("nosuch")},
        {"topic", std::nullopt, WorktreeBaseRef::Fresh, false, {}, "", Error::refNotFound("topic")},
        // The folder name already names a commit (a tag): it is checked out as it is.
        {"release/v1", "main", WorktreeBaseRef::Head, false,
         {"rev-parse -q --verify v1^{commit}", "worktree add " + w + "v1 v1"}, "tag", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString app = makeRepository(QString("n%1").arg(++n));
        // An unpushed commit tells HEAD from origin's main.
        writeFile(app + "/local", "local\n");
        git(app, {"add", "local"});
        git(app, {"commit", "-q", "-m", "local"});
        // The tag sits one commit behind HEAD, so checking out "v1" gives a different commit than
        // starting from HEAD would.
        git(app, {"tag", "v1", "HEAD~1"});
        // With origin's folder gone each fetch fails at once, which forces the fallback to the
        // local default branch.
        if (c.originGone)
            QDir(originOf(app)).removeRecursively();

        const auto outcome = resolve(app, c.typed, c.defaultBranch, c.base);
        const QString typed = c.typed;
        // The whole command list is compared before the outcome, so that error cases are also
        // checked for how far they got.
        EXPECT_EQ(gitCommands(app), lookups(typed, WorktreeNaming::canonicalBranchName(typed)) + c.then)
            << typed.toStdString();
        if (c.error) {
            EXPECT_EQ(outcome.errorAs<Error>(), c.error) << outcome.errorText().toStdString();
            // A refused resolution has no new folder, so the checks below have nothing to look at.
            continue;
        }
        const QString name = WorktreeNaming::derivedWorktreeName(typed);
        ASSERT_EQ(outcome.value, managedResult(app, name, true)) << outcome.errorText().toStdString();
        const QString folder = managed(app, name);
        // The local commit makes HEAD and the local main differ from origin/main. "^{commit}"
        // turns the tag into the commit it stands for, so that it can be compared with the
        // folder's HEAD.
        const QString expected = c.startsAt == "head"     ? head(app)
                                 : c.startsAt == "origin" ? head(app, "origin/main")
                                 : c.startsAt == "local"  ? head(app, "main")
                                                          : head(app, "v1^{commit}");
        EXPECT_EQ(head(folder), expected) << typed.toStdString();
        // Adding a worktree at a tag leaves HEAD detached, so there is no branch name to compare
        // in that case.
        if (c.startsAt != "tag") {
            EXPECT_EQ(git(folder, {"rev-parse", "--abbrev-ref", "HEAD"}), name);
        }
    }
}

TEST_F(WorktreeResolverTest, ADerivedFolderIsReusedOnlyForItsOwnBranch)
{
    const QString app = makeRepository();
    // Two branches end in "login" and therefore want the same folder; the first one resolved gets
    // it, and the second must be turned away.
    for (const char* branch : {"feature/login", "bugfix/login", "feature/x"})
        git(app, {"branch", branch});
    // A detached worktree and a plain folder occupy two more names, so that the table can tell a
    // registered worktree without a branch from a path git knows nothing about.
    git(app, {"worktree", "add", "-q", "--detach", ".zenquil/worktrees/det"});
    QDir().mkpath(managed(app, "plain"));

    ASSERT_EQ(resolve(app, "feature/login").value, managedResult(app, "login", true));
    ASSERT_EQ(resolve(app, "origin/feature/x").value, managedResult(app, "x", true));
    // The two resolutions above have already recorded commands. Remembering the count lets the
    // final check look at the table's runs alone.
    const qsizetype before = gitCommands(app).size();

    struct Case {
        QString typed;
        std::optional<ResolvedWorktree> reused;
        std::optional<Error> error;
        QString description;
    };
    // "origin/feature/x" is not matched as a ref to the local branch; it is reused because its
    // derived folder "x" holds the canonical branch "feature/x". "bugfix/login" leads to folder
    // "login", which holds "feature/login", so handing it over would put the user on the wrong
    // branch. "feature/det" and "feature/plain" do not exist as branches, yet the error is about
    // the occupied folder, since that is checked first.
    const std::vector<Case> cases{
        {"origin/feature/x", managedResult(app, "x", false), {}, {}},
        {"bugfix/login", {}, Error::worktreeBranchMismatch(managed(app, "login"), QString("feature/login"), "bugfix/login"),
         QString::fromUtf8("The worktree folder “login” already holds branch “feature/login”, not “bugfix/login”.")},
        {"feature/det", {}, Error::worktreeBranchMismatch(managed(app, "det"), std::nullopt, "feature/det"),
         QString::fromUtf8("The worktree folder “det” already holds a detached HEAD, not “feature/det”.")},
        {"feature/plain", {}, Error::pathExistsButNotWorktree(managed(app, "plain")),
         "There is already a non-worktree path at: " + managed(app, "plain")},
    };
    for (const Case& c : cases) {
        const auto outcome = resolve(app, c.typed);
        if (c.reused) {
            EXPECT_EQ(outcome.value, c.reused) << outcome.errorText().toStdString();
        } else {
            EXPECT_EQ(outcome.errorAs<Error>(), c.error) << c.typed.toStdString() << ": " << outcome.errorText().toStdString();
            EXPECT_EQ(outcome.errorText(), c.description);
        }
    }
    // The conflicts are settled from the listing and the disk, before a fetch or a lookup is made.
    EXPECT_EQ(gitCommands(app).mid(before), QStringList(cases.size(), "worktree list --porcelain"));
}

TEST_F(WorktreeResolverTest, TextThatGitWouldReadAsAnOptionNeverReachesIt)
{
    struct Case {
        QString typed;
        std::optional<QString> defaultBranch;
        WorktreeBaseRef base;
        QString refused;
        QStringList commands;
    };
    // If git ever took the typed text as its "--upload-pack" option, the command in it would
    // create this file.
    const QString marker = path("uploaded");
    // Three different texts have to be checked, at three points. The typed text is refused before
    // the fetch it would be passed to. The name taken from it is refused after the lookups:
    // "feature/-y" is harmless with its prefix, but its folder name "-y" would start with a dash
    // on the add command line. The default branch "-main" is refused before its own fetch. The
    // error names the part that was refused.
    const std::vector<Case> cases{
        {"-x", "main", WorktreeBaseRef::Head, "-x", {"worktree list --porcelain"}},
        {"--upload-pack=touch " + marker, "main", WorktreeBaseRef::Head, "--upload-pack=touch " + marker,
         {"worktree list --porcelain"}},
        {"refs/heads/-x", "main", WorktreeBaseRef::Head, "-x", lookups("refs/heads/-x", "-x")},
        {"feature/-y", "main", WorktreeBaseRef::Head, "-y", lookups("feature/-y", "feature/-y")},
        {"topic", "-main", WorktreeBaseRef::Fresh, "-main", lookups("topic", "topic")},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString app = makeRepository(QString("o%1").arg(++n));
        // The branch "-x" really exists in the repository, so refusing "refs/heads/-x" cannot be
        // the result of a lookup that found nothing.
        git(app, {"update-ref", "refs/heads/-x", "HEAD"}); // plumbing allows what "git branch" refuses
        const auto outcome = resolve(app, c.typed, c.defaultBranch, c.base);
        EXPECT_EQ(outcome.errorAs<Error>(), Error::refNotFound(c.refused)) << c.typed.toStdString() << ": "
                                                                          << outcome.errorText().toStdString();
        EXPECT_EQ(gitCommands(app), c.commands) << c.typed.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker));

    // A refspec is not fetched: it could force or write local branches.
    const QString app = makeRepository("refspec");
    // Read as a refspec, this text would tell git to write main into a local branch "stolen",
    // forced by the plus sign. The checks below look at both sides: no fetch was issued and no
    // such ref exists.
    const auto outcome = resolve(app, "+main:refs/heads/stolen");
    EXPECT_EQ(outcome.errorAs<Error>(), Error::refNotFound("+main:refs/heads/stolen"));
    EXPECT_FALSE(gitCommands(app).join('\n').contains("fetch"));
    EXPECT_FALSE(QCoro::waitFor(resolver(app).runner().refExists("refs/heads/stolen")));
}

TEST_F(WorktreeResolverTest, AFailedAddIsRecoveredOnlyWhenTheRelistingMatches)
{
    // Another resolution added the same worktree just before this one: the add fails, the
    // relisting finds the worktree by its branch.
    {
        const QString app = makeRepository("race");
        git(app, {"branch", "feature/login"});
        QDir().mkpath(path("bin"));
        // The stub lets the real git add the worktree silently and then reports failure with
        // status 128. To the resolver this looks like losing a race: its add failed, but the
        // worktree is there. Other commands go to the real git unchanged.
        GitCommandRunner::Options o = options(writeScript(
            path("bin"), "git",
            "if [ \"$1\" = worktree ] && [ \"$2\" = add ]; then /usr/bin/git \"$@\" >/dev/null 2>&1\n"
            "  echo \"fatal: '$3' already exists\" >&2; exit 128; fi\nexec /usr/bin/git \"$@\""));
        const auto outcome = await(
            WorktreeResolver(app, o).resolveOrAttachWorktree("feature/login", std::nullopt, WorktreeBaseRef::Fresh));
        // The worktree is usable, but the created flag is false, because it was found by the
        // second listing and not reported by this call's own add.
        EXPECT_EQ(outcome.value, managedResult(app, "login", false)) << outcome.errorText().toStdString();
        EXPECT_EQ(gitCommands(app), lookups("feature/login", "feature/login")
                                        << "worktree add .zenquil/worktrees/login feature/login"
                                        << "worktree list --porcelain");
    }
    // The add fails and nothing matches: git's error.
    {
        const QString app = makeRepository("blocked");
        git(app, {"branch", "feature/login"});
        QDir().mkpath(app + "/.zenquil");
        // A plain file stands where the managed root should be, so git cannot create a folder
        // below it. Since ".zenquil" is a proper folder, the resolution still gets as far as the
        // add.
        writeFile(app + "/.zenquil/worktrees", "not a folder\n");
        const auto outcome = resolve(app, "feature/login");
        const auto error = outcome.errorAs<GitCommandError>();
        ASSERT_TRUE(error) << outcome.errorText().toStdString();
        // The error that comes back is that of the add, not of the listing run after it, which
        // succeeded and found no match.
        EXPECT_EQ(error->arguments(), QStringList({"worktree", "add", ".zenquil/worktrees/login", "feature/login"}));
        EXPECT_EQ(gitCommands(app), lookups("feature/login", "feature/login")
                                        << "worktree add .zenquil/worktrees/login feature/login"
                                        << "worktree list --porcelain");
    }
}

TEST_F(WorktreeResolverTest, FailuresOutsideGitsAddArePassedOn)
{
    const QString plain = path("plain");
    QDir().mkpath(plain);
    // The first listing already fails outside a repository. That must end the resolution with
    // git's own message and not be taken for an empty list.
    const auto notRepo = resolve(plain, "feature/login");
    const auto error = notRepo.errorAs<GitCommandError>();
    ASSERT_TRUE(error) << notRepo.errorText().toStdString();
    EXPECT_TRUE(error->description().startsWith("fatal: not a git repository")) << error->description().toStdString();

    const QString app = makeRepository();
    git(app, {"branch", "feature/login"});
    // Here ".zenquil" itself is a file, so the failure comes from the resolver's own work on the
    // file system and is passed on as a filesystem_error, not as an error of git.
    writeFile(app + "/.zenquil", "a file\n");
    const auto blocked = resolve(app, "feature/login");
    EXPECT_TRUE(blocked.errorAs<std::filesystem::filesystem_error>()) << blocked.errorText().toStdString();
}

TEST_F(WorktreeResolverTest, ATimedOutFetchCountsAsAFailedFetch)
{
    const QString app = makeRepository();
    QDir().mkpath(path("bin"));
    // Only fetch is slowed down; the listing, lookups and add are handed to the real git, so the
    // rest of the resolution can finish.
    GitCommandRunner::Options o = options(
        writeScript(path("bin"), "git", "if [ \"$1\" = fetch ]; then sleep 120; fi\nexec /usr/bin/git \"$@\""));
    // Two fetches run into this limit, one for "topic" and one for "main", so the waiting adds up
    // to about 300 ms. Waiting out even one of the sleeps would take two minutes.
    o.fetchTimeout = 150ms;
    QElapsedTimer clock;
    clock.start();
    const auto outcome =
        await(WorktreeResolver(app, o).resolveOrAttachWorktree("topic", QString("main"), WorktreeBaseRef::Fresh));
    EXPECT_LT(clock.elapsed(), zenquil::testing::scaledDeadlineMs(10000));
    ASSERT_EQ(outcome.value, managedResult(app, "topic", true)) << outcome.errorText().toStdString();
    // The commands are those of a fetch that failed: the local "main" is verified and used as the
    // base in place of origin's.
    EXPECT_EQ(gitCommands(app), lookups("topic", "topic") << "fetch origin main"
                                                         << "rev-parse -q --verify main^{commit}"
                                                         << "rev-parse -q --verify topic^{commit}"
                                                         << "worktree add -b topic .zenquil/worktrees/topic main");
}

TEST_F(WorktreeResolverTest, CancellingDuringAFetchAddsNothing)
{
    const QString app = makeRepository();
    QDir().mkpath(path("bin"));
    const QString marker = path("fetching");
    // The stub writes the marker just before it sleeps, which tells the test that the fetch is
    // under way. A fixed delay could cancel too early and would then test something else.
    const QString stub = writeScript(path("bin"), "git",
                                     "if [ \"$1\" = fetch ]; then echo > '" + marker.toUtf8()
                                         + "'; sleep 120; fi\nexec /usr/bin/git \"$@\"");
    CancelToken token;
    // The temporary resolver is destroyed at the end of this statement while the task is still
    // running, so the task may not depend on that object afterwards. The token is kept here to
    // cancel from outside.
    auto task = WorktreeResolver(app, options(stub)).resolveOrAttachWorktree("topic", QString("main"),
                                                                             WorktreeBaseRef::Head, token);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
    token.cancel();
    const auto outcome = await(std::move(task));
    EXPECT_TRUE(outcome.errorAs<Cancelled>()) << outcome.errorText().toStdString();
    // Cancelling differs from a failed fetch: a fetch that fails or times out is followed by the
    // lookups, while a cancel ends the resolution on the spot, so no add can follow.
    EXPECT_EQ(gitCommands(app), QStringList({"worktree list --porcelain", "fetch origin topic"}));
    EXPECT_FALSE(QFileInfo::exists(managed(app, "topic")));
}

TEST_F(WorktreeResolverTest, RemovingAManagedWorktree)
{
    const QString app = makeRepository();
    for (const char* branch : {"feature/clean", "feature/dirty"})
        git(app, {"branch", branch});
    ASSERT_TRUE(resolve(app, "feature/clean").value);
    ASSERT_TRUE(resolve(app, "feature/dirty").value);
    // An untracked file is enough for git to refuse a removal that is not forced.
    writeFile(managed(app, "dirty") + "/untracked", "work in progress\n");
    const WorktreeResolver r = resolver(app);
    // Empties the recorded events, so that the comparisons below see those of the removals alone.
    tracing.setRecordedEventsForTesting({});

    // Clean: gone, also from git's list.
    const auto clean = awaitVoid(r.removeManagedWorktree(managed(app, "clean")));
    ASSERT_TRUE(clean.value) << clean.errorText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(managed(app, "clean")));
    // Looks in git's own list too, since deleting the folder alone would leave a stale entry
    // there. This call is made by the test and is not recorded, so the last recorded command is
    // still the removal.
    EXPECT_FALSE(git(app, {"worktree", "list", "--porcelain"}).contains("/clean"));
    EXPECT_EQ(gitCommands(app).last(), "worktree remove " + managed(app, "clean"));
    EXPECT_TRUE(tracing.recordedEventsForTesting().isEmpty());

    // Dirty: git refuses, the folder stays, and the refusal is both recorded and reported.
    const auto dirty = awaitVoid(r.removeManagedWorktree(managed(app, "dirty")));
    const auto error = dirty.errorAs<GitCommandError>();
    ASSERT_TRUE(error) << dirty.errorText().toStdString();
    EXPECT_TRUE(error->description().contains("untracked")) << error->description().toStdString();
    EXPECT_TRUE(QFileInfo::exists(managed(app, "dirty") + "/untracked"));
    // The event carries the same description as the returned error, so the log and the caller tell
    // the same story.
    const QList<TracingService::RecordedEvent> expected{
        {"tab.worktree.remove_failed", {{"cwd", app}, {"path", managed(app, "dirty")}, {"error", error->description()}}}};
    EXPECT_EQ(tracing.recordedEventsForTesting(), expected);

    // Already gone: nothing to do.
    const qsizetype runs = gitCommands(app).size();
    EXPECT_TRUE(awaitVoid(r.removeManagedWorktree(managed(app, "gone"))).value);
    EXPECT_EQ(gitCommands(app).size(), runs);
}

TEST_F(WorktreeResolverTest, OnlyFoldersDirectlyBelowTheManagedRootAreRemoved)
{
    const QString app = makeRepository();
    QDir().mkpath(managed(app, "a/b"));
    const WorktreeResolver r = resolver(app);
    // Covers the ways to miss the managed root by one level. "worktrees/.." cleans up to
    // ".zenquil", above the root, and "a/b" lies one level too deep. ".zenquil/worktrees/a" would
    // fit by its name but is relative, so its meaning would depend on the working directory.
    const QStringList refused{
        app,
        app + "/.zenquil/worktrees",
        app + "/.zenquil/worktrees/..",
        app + "/.zenquil/worktrees/a/b",
        ".zenquil/worktrees/a",
        root(),
    };
    for (const QString& p : refused) {
        const auto outcome = awaitVoid(r.removeManagedWorktree(p));
        EXPECT_EQ(outcome.errorAs<Error>(), Error::worktreeOutsideManagedFolder(p)) << p.toStdString();
        // The relative path is left out of this check, as it would be looked up from the test's
        // working directory and not from the app folder.
        EXPECT_TRUE(p.startsWith('.') || QFileInfo::exists(p));
    }
    // The refusals come before git is started, and each one leaves an event, just as a removal
    // refused by git does.
    EXPECT_EQ(gitCommands(app), QStringList());
    EXPECT_EQ(tracing.recordedEventsForTesting().size(), refused.size());
}

TEST_F(WorktreeResolverTest, ManagedNamesAndTakeoversOfListedPaths)
{
    // The app folder is given with a trailing slash, and no repository exists in it: the name is
    // worked out from the paths alone, even for a folder "fix-1" that was never created.
    const WorktreeResolver r(path("app/"), options());
    const QString root = path("app/.zenquil/worktrees");
    QDir().mkpath(root);
    QFile::link(root, path("link"));
    struct Case {
        QString path;
        std::optional<QString> name;
    };
    // Paths are cleaned before they are compared, so "./" and a trailing slash make no difference,
    // while "/../fix-1" cleans to a folder beside the root and gets no name. Links are not
    // followed: "link/fix-1" leads to the same place on disk, but its text lies outside the root.
    const std::vector<Case> cases{
        {root + "/fix-1", QString("fix-1")},
        {root + "/./fix-1", QString("fix-1")},
        {root + "/fix-1/", QString("fix-1")},
        {root + "/a/b", std::nullopt},
        {root, std::nullopt},
        {root + "/", std::nullopt},
        {root + "/../fix-1", std::nullopt},
        {path("link") + "/fix-1", std::nullopt},
        {path("app/fix-1"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.managedWorktreeName(c.path), c.name) << c.path.toStdString();

    // A path from git's list is cleaned as well, and the title is the last component of the
    // result: "/src/other/../app/" becomes "/src/app" with title "app". The root folder has no
    // component, so "/" is its own title.
    EXPECT_EQ(WorktreeResolver::resolvedExternalGitListPath("/src/other/../app/"),
              (ResolvedWorktree{"app", "/src/app", "/src/app", true, false}));
    EXPECT_EQ(WorktreeResolver::resolvedExternalGitListPath("/").paneTitle, "/");
}
