/*
 * Checks which directory the program takes as its private folder: "zenquil" under XDG_RUNTIME_DIR
 * when that directory passes the checks, otherwise a newly named "zenquil-" folder in the
 * temporary directory. path() caches its answer for the process, so a changed environment counts
 * only before the first call or after resetForTesting(). lookUp() is tested as the variant that
 * only looks, and removeFallback() as cleanup that deletes the temporary folder but leaves the
 * usual one alone. The fixture gives each test a fresh home directory and a cleared cache.
 */
#include "Support/PrivateRuntimeFolder.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {
namespace {

using zenquil::testing::fileMode;
using zenquil::testing::ScopedTestHome;

// chmod, lstat, symlink and the environment take bytes, so paths go through the same encoding that
// Qt uses for file names.
QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

class PrivateRuntimeFolderTest : public ::testing::Test {
protected:
    // The cached answer outlives a fixture object. It is cleared before a test so that no earlier
    // path is seen, and again afterwards so that a path inside this home does not reach the next
    // test.
    void SetUp() override { PrivateRuntimeFolder::resetForTesting(); }
    void TearDown() override { PrivateRuntimeFolder::resetForTesting(); }

    QString runtime() const { return home_.runtimeDir(); }
    QString tmp() const { return home_.path(QStringLiteral("tmp")); }

    // A usable folder: a real directory (no link), ours, 0700.
    static void expectPrivateFolder(const QString& path)
    {
        // The trailing slash is part of the contract: callers append file names directly to the
        // path. A failed ASSERT here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(path.endsWith(QLatin1Char('/'))) << path.toStdString();
        struct stat st {};
        // The slash is cut off first because lstat on "link/" would resolve the link and report
        // the directory behind it. Without the slash a symlink shows up as itself and fails
        // S_ISDIR.
        ASSERT_EQ(::lstat(nativePath(path.chopped(1)).constData(), &st), 0) << path.toStdString();
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << path.toStdString();
        EXPECT_EQ(st.st_uid, ::getuid()) << path.toStdString();
        // The mask keeps the setuid, setgid and sticky bits, so a folder with mode 02700 fails
        // here although its permission bits are 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << path.toStdString();
    }

    ScopedTestHome home_;
};

TEST_F(PrivateRuntimeFolderTest, UsesAPrivateRuntimeDirectory)
{
    const QString path = PrivateRuntimeFolder::path();
    EXPECT_EQ(path, runtime() + QStringLiteral("/zenquil/"));
    expectPrivateFolder(path);

    // Cached for the process, whatever the environment says later.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PrivateRuntimeFolder::path(), path);
}

TEST_F(PrivateRuntimeFolderTest, AcceptsATrailingSlashAndAnExistingFolder)
{
    qputenv("XDG_RUNTIME_DIR", nativePath(runtime() + QLatin1Char('/')));
    // Besides checking for a single slash, this call creates the folder whose mode the loop below
    // changes.
    EXPECT_EQ(PrivateRuntimeFolder::path(), runtime() + QStringLiteral("/zenquil/"));

    // An existing folder of ours with another mode is set to 0700, then used.
    for (mode_t mode : {mode_t(0755), mode_t(0777), mode_t(0500), mode_t(02700)}) {
        // Without the reset the cached path would come back and the new mode would go unnoticed.
        // The modes cover too open (0755, 0777), not writable by the owner (0500) and a stray
        // setgid bit (02700).
        PrivateRuntimeFolder::resetForTesting();
        ::chmod(nativePath(runtime() + QStringLiteral("/zenquil")).constData(), mode);
        EXPECT_EQ(PrivateRuntimeFolder::path(), runtime() + QStringLiteral("/zenquil/")) << mode;
        expectPrivateFolder(PrivateRuntimeFolder::path());
    }
}

// Each case starts from a valid runtime directory and breaks one thing, so a fallback can be
// traced to that one defect.
TEST_F(PrivateRuntimeFolderTest, FallsBackToACheckedTemporaryFolder)
{
    // Target of the "zenquil is a symlink" case. It is private itself, so the link is the only
    // reason to refuse it, and its mode and emptiness are checked later to show that nothing acted
    // through the link.
    const QString other = home_.path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(other));
    ::chmod(nativePath(other).constData(), 0700);

    // Each arrangement returns false when it cannot be made here.
    struct Case {
        const char* name;
        // Runs inside the loop, after the state has been reset, not when the table is built.
        std::function<bool()> arrange;
    };
    const std::vector<Case> cases = {
        {"unset", [] { return qunsetenv("XDG_RUNTIME_DIR"); }},
        {"empty", [] { return qputenv("XDG_RUNTIME_DIR", ""); }},
        {"relative", [&] { return QDir::setCurrent(home_.root()) && qputenv("XDG_RUNTIME_DIR", "runtime"); }},
        {"missing", [&] { return qputenv("XDG_RUNTIME_DIR", nativePath(home_.path(QStringLiteral("none")))); }},
        {"group may enter", [&] { return ::chmod(nativePath(runtime()).constData(), 0750) == 0; }},
        {"others may enter", [&] { return ::chmod(nativePath(runtime()).constData(), 0701) == 0; }},
        {"a file", [&] {
             const QString file = home_.path(QStringLiteral("file"));
             // Opening for writing is enough to create the empty file; the destructor closes it.
             QFile f(file);
             return f.open(QIODevice::WriteOnly) && qputenv("XDG_RUNTIME_DIR", nativePath(file));
         }},
        {"a symlink to a private folder", [&] {
             const QString link = home_.path(QStringLiteral("runtime-link"));
             // symlink() fails when the name exists, so a leftover link is removed first. The link
             // points to the valid runtime directory, so code that followed it would find nothing
             // to refuse.
             QFile::remove(link);
             return ::symlink(nativePath(runtime()).constData(), nativePath(link).constData()) == 0
                    && qputenv("XDG_RUNTIME_DIR", nativePath(link));
         }},
        {"zenquil is a symlink", [&] {
             // Relies on the loop having removed any earlier "zenquil" entry, since symlink() does
             // not replace one.
             return ::symlink(nativePath(other).constData(), nativePath(runtime() + QStringLiteral("/zenquil")).constData()) == 0;
         }},
        {"zenquil is a file", [&] {
             QFile f(runtime() + QStringLiteral("/zenquil"));
             return f.open(QIODevice::WriteOnly);
         }},
        {"a quote in its path", [&] {
             const QString quoted = home_.path(QStringLiteral("run'time"));
             return QDir().mkpath(quoted) && ::chmod(native(quoted).constData(), 0700) == 0
                    && qputenv("XDG_RUNTIME_DIR", native(quoted));
         }},
        // Giving a folder away needs root; elsewhere this case is left out.
        {"not ours", [&] { return ::getuid() == 0 && ::chown(nativePath(runtime()).constData(), 65534, 65534) == 0; }},
    };
    // The working directory belongs to the whole process and the "relative" case changes it, so it
    // is put back after a case's checks and once more after the loop.
    const QString savedCwd = QDir::currentPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh state for every case.
        ::chown(nativePath(runtime()).constData(), ::getuid(), ::getgid());
        ::chmod(nativePath(runtime()).constData(), 0700);
        // Removes a plain file or the symlink itself and has no effect on a real directory, which
        // the next line handles. In the other order, the recursive removal could reach through the
        // link into the other folder.
        QFile::remove(runtime() + QStringLiteral("/zenquil"));
        QDir(runtime() + QStringLiteral("/zenquil")).removeRecursively();
        qputenv("XDG_RUNTIME_DIR", nativePath(runtime()));
        PrivateRuntimeFolder::resetForTesting();
        // Only the "not ours" case may be skipped, because chown to another user needs root. A
        // failure to arrange one of the others is reported instead of passing silently.
        if (!c.arrange()) {
            EXPECT_STREQ(c.name, "not ours") << "could not arrange the case";
            continue;
        }

        const QString path = PrivateRuntimeFolder::path();
        ASSERT_TRUE(path.startsWith(tmp() + QStringLiteral("/zenquil-"))) << path.toStdString();
        // The last six characters of the name vary, so only the length is compared; the X's merely
        // hold their place.
        EXPECT_EQ(path.size(), tmp().size() + QStringLiteral("/zenquil-XXXXXX/").size()) << path.toStdString();
        expectPrivateFolder(path);
        // Whatever was wrong was left as it was.
        EXPECT_EQ(fileMode(other), 0700);
        EXPECT_TRUE(QDir(other).isEmpty());
        QDir::setCurrent(savedCwd);
    }
    QDir::setCurrent(savedCwd);
}

TEST_F(PrivateRuntimeFolderTest, EachFallbackIsANewFolder)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString first = PrivateRuntimeFolder::path();
    // Drops the cached path while the first folder still exists, so the second call has to make
    // another one.
    PrivateRuntimeFolder::resetForTesting();
    const QString second = PrivateRuntimeFolder::path();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    expectPrivateFolder(second);
}

TEST_F(PrivateRuntimeFolderTest, AnUnusableTemporaryFolderLeavesTheFallbackToTmp)
{
    const QString quoted = home_.path(QStringLiteral("t'mp"));
    ASSERT_TRUE(QDir().mkpath(quoted));
    const QString file = home_.path(QStringLiteral("a-file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    // The loop points TMPDIR at unusable places, and the environment outlasts this test.
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    struct Case {
        const char* name;
        QByteArray temporary;
    };
    const std::vector<Case> cases{
        {"a quote in its path", native(quoted)},
        {"missing", native(home_.path(QStringLiteral("none")))},
        {"a file", native(file)},
        {"relative", "tmp"},
    };
    qunsetenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateRuntimeFolder::resetForTesting();
        qputenv("TMPDIR", c.temporary);
        const QString path = PrivateRuntimeFolder::path();
        // With both variables unusable, /tmp itself is the last resort.
        EXPECT_TRUE(path.startsWith(QStringLiteral("/tmp/zenquil-"))) << path.toStdString();
        EXPECT_FALSE(path.contains(QLatin1Char('\''))) << path.toStdString();
        expectPrivateFolder(path);
        EXPECT_TRUE(PrivateRuntimeFolder::isFallback());
        // These folders are made directly in the shared /tmp, so each one is removed within its
        // own round.
        PrivateRuntimeFolder::removeFallback();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // The directory with the quote exists, so a folder made there before the refusal would show up
    // here.
    EXPECT_TRUE(QDir(quoted).isEmpty());
    qputenv("TMPDIR", savedTemporary);
}

TEST_F(PrivateRuntimeFolderTest, LookingUpCreatesAndChangesNothing)
{
    const QString usual = runtime() + QStringLiteral("/zenquil");
    // Must come before the first path() call, which would create the folder.
    EXPECT_TRUE(PrivateRuntimeFolder::lookUp().isEmpty()); // not there yet
    EXPECT_FALSE(QFileInfo::exists(usual));

    // A folder of ours with a looser mode is found unchanged; using it tightens it.
    ASSERT_TRUE(QDir().mkdir(usual));
    ::chmod(nativePath(usual).constData(), 0755);
    // lookUp() is asked before path() because path() sets the mode to 0700 and would hide a change
    // made by lookUp().
    EXPECT_EQ(PrivateRuntimeFolder::lookUp(), usual + QLatin1Char('/'));
    EXPECT_EQ(fileMode(usual), 0755);
    EXPECT_EQ(PrivateRuntimeFolder::path(), usual + QLatin1Char('/'));
    EXPECT_EQ(fileMode(usual), 0700);
    EXPECT_FALSE(PrivateRuntimeFolder::isFallback());

    // What path() refuses, lookUp refuses too, and it never offers a fallback.
    ASSERT_TRUE(QDir(usual).removeRecursively());
    const QString other = home_.path(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::symlink(nativePath(other).constData(), nativePath(usual).constData()), 0);
    EXPECT_TRUE(PrivateRuntimeFolder::lookUp().isEmpty());
    // In this state path() would create a temporary folder; lookUp() has to stay empty instead.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(PrivateRuntimeFolder::lookUp().isEmpty());

    const QString quoted = home_.path(QStringLiteral("run'time"));
    // The inner folder already exists, so an empty answer cannot be put down to a missing folder.
    ASSERT_TRUE(QDir().mkpath(quoted + QStringLiteral("/zenquil")));
    ::chmod(native(quoted).constData(), 0700);
    ::chmod(native(quoted + QStringLiteral("/zenquil")).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", native(quoted));
    EXPECT_TRUE(PrivateRuntimeFolder::lookUp().isEmpty());
}

TEST_F(PrivateRuntimeFolderTest, TheFallbackIsRemovedAtExitWithoutFollowingLinks)
{
    // The file "keep" lies behind two links, one at the top of the fallback folder and one inside
    // a subfolder. A removal that followed either would delete it.
    const QString outside = home_.path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/inner")));
    QFile(outside + QStringLiteral("/inner/keep")).open(QIODevice::WriteOnly);

    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = PrivateRuntimeFolder::path();
    ASSERT_TRUE(folder.startsWith(tmp() + QStringLiteral("/zenquil-"))) << folder.toStdString();
    EXPECT_TRUE(PrivateRuntimeFolder::isFallback());
    // What a run leaves there: pane files, a plugin folder, and links out.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("plugin/hooks")));
    QFile(folder + QStringLiteral("plugin/hooks/hook.sh")).open(QIODevice::WriteOnly);
    QFile(folder + QStringLiteral("zenquil-settings-1.json")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink(nativePath(outside).constData(), nativePath(folder + QStringLiteral("link")).constData()), 0);
    ASSERT_EQ(::symlink(nativePath(outside).constData(), nativePath(folder + QStringLiteral("plugin/link")).constData()), 0);

    // From here path() stays empty until resetForTesting(), after which a fallback can be made
    // again, as the TMPDIR test does in each round.
    PrivateRuntimeFolder::removeFallback();
    EXPECT_FALSE(QFileInfo::exists(folder.chopped(1)));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/inner/keep")));
    EXPECT_TRUE(PrivateRuntimeFolder::path().isEmpty()); // no second fallback in this run
    // Shows both that the old folder is gone and that the path() call above made no new one.
    EXPECT_TRUE(QDir(tmp()).isEmpty());
}

TEST_F(PrivateRuntimeFolderTest, TheUsualFolderIsNeverRemoved)
{
    const QString folder = PrivateRuntimeFolder::path();
    ASSERT_EQ(folder, runtime() + QStringLiteral("/zenquil/"));
    // The file makes a wrongful removal visible. The path alone would not, since a later path()
    // call could simply create the folder again.
    QFile(folder + QStringLiteral("instance.lock")).open(QIODevice::WriteOnly);
    PrivateRuntimeFolder::removeFallback();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("instance.lock")));
    EXPECT_EQ(PrivateRuntimeFolder::path(), folder);
}

} // namespace
} // namespace zenquil
