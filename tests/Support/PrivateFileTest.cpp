/*
 * Checks how PrivateFile writes, appends, reads with a size bound, creates folders and sweeps
 * temporary files, by running it on a real file system and then looking at bytes, modes and folder
 * listings. The tests plant their starting state with plain Qt and POSIX calls, so the code under
 * test is not used to set up its own expectations. The fixture gives each test its own home object
 * and working folder, and that folder's listing shows whether anything was left behind. Umask,
 * locale and resource limits belong to the whole process, so they are changed in a scope, restored
 * by hand or set in a forked child.
 */
#include "Support/PrivateFile.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace zenquil {
namespace {

using testing::ScopedTestHome;
using zenquil::testing::fileMode;
using zenquil::testing::readFile;

// The bytes are returned by value, so a pointer taken with constData() on the result lives only
// until the end of the full expression. Use it inside the system call, as the tests do.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Sets the mode with chmod after the data is written: chmod ignores the umask, and even 0000 or
// 0400 can be given to a file that has already been filled. A failed ASSERT returns from this
// helper only, not from the calling test.
void writeRaw(const QString& path, const QByteArray& data, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
    f.close();
    ::chmod(native(path).constData(), mode);
}

// Sets the process umask for a scope.
class ScopedUmask {
public:
    // umask() installs the new mask and returns the previous one, which is what the destructor
    // puts back.
    explicit ScopedUmask(mode_t mask)
        : saved_(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

class PrivateFileTest : public ::testing::Test {
protected:
    QString dir() const { return home_.path(QStringLiteral("files")); }
    QString at(const QString& relative) const { return dir() + QLatin1Char('/') + relative; }
    // Everything inside dir(), hidden files included (temporary files start with ".").
    QStringList entries(const QString& folder) const
    {
        // Hidden is needed for dot names, and System for entries such as FIFOs and broken links.
        // Sorting by name lets two listings be compared directly.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir())); }

    ScopedTestHome home_;
};

TEST_F(PrivateFileTest, WritesPrivateFilesAndFoldersWhateverTheUmask)
{
    // 0277 is the harshest mask: it would cut a requested 0600 to 0400 and 0700 to 0500, and a
    // folder without owner write takes no children. Mask 0 is the opposite end, where nothing is
    // taken away from a mode that is too wide.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        // Printed in octal, so mask 022 gives "m22". A separate tree per mask means every folder
        // checked below was created under that mask.
        const QString sub = at(QStringLiteral("m%1").arg(mask, 0, 8));
        const QString path = sub + QStringLiteral("/a/b/settings.json");
        const QString logPath = sub + QStringLiteral("/logs/x/hooks.jsonl");
        {
            // Covers only the two calls under test; the previous mask is back before the results
            // are read.
            ScopedUmask umask(mask);
            QString error;
            ASSERT_TRUE(PrivateFile::write(path, "{\"a\":1}", &error)) << error.toStdString();
            ASSERT_TRUE(PrivateFile::append(logPath, "line\n", &error)) << error.toStdString();
        }
        EXPECT_EQ(readFile(path), "{\"a\":1}");
        EXPECT_EQ(fileMode(path), 0600);
        EXPECT_EQ(readFile(logPath), "line\n");
        EXPECT_EQ(fileMode(logPath), 0600);
        for (const QString& folder : {sub, sub + QStringLiteral("/a"), sub + QStringLiteral("/a/b"),
                                      sub + QStringLiteral("/logs"), sub + QStringLiteral("/logs/x")})
            EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
    }
}

TEST_F(PrivateFileTest, ReplacesContentAndModeOfAnExistingFile)
{
    struct Case {
        const char* name;
        mode_t existingMode; // 0: no file yet
        PrivateFile::Options options;
        int expectedMode;
    };
    // The first option is the mode to give, the second whether an existing file's mode wins over
    // it: 0644 with {0600, true} stays 0644, while with {0640, false} it becomes 0640. With no
    // file to take a mode from, the first option applies.
    const std::vector<Case> cases = {
        {"new file", 0, {}, 0600},
        {"foreign mode narrowed", 0644, {}, 0600},
        {"other mode asked for", 0644, {0640, false}, 0640},
        {"foreign mode kept", 0644, {0600, true}, 0644},
        {"narrow foreign mode kept", 0400, {0600, true}, 0400},
        {"kept mode of a new file is the default", 0, {0600, true}, 0600},
    };
    for (const auto& c : cases) {
        // Gives each case its own file, "new file" becoming "new-file", which is why the listing
        // at the end must have as many entries as there are cases.
        const QString path = at(QString::fromLatin1(c.name).replace(' ', '-'));
        if (c.existingMode != 0)
            writeRaw(path, "old contents that are longer", c.existingMode);
        QString error;
        ASSERT_TRUE(PrivateFile::write(path, "new", c.options, &error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(readFile(path), "new") << c.name;
        EXPECT_EQ(fileMode(path), c.expectedMode) << c.name;
    }
    // Only the targets remain: no temporary files beside them.
    EXPECT_EQ(entries(dir()).size(), cases.size());
}

TEST_F(PrivateFileTest, WritesEmptyAndLargeContents)
{
    const QByteArray large(3 * 1024 * 1024 + 17, 'z');
    // All three go to the same file, so the three bytes written after the large block would show
    // any leftover tail. The explicit length 3 keeps the zero byte and the "b" after it.
    for (const QByteArray& data : {QByteArray(), large, QByteArray("a\0b", 3)}) {
        ASSERT_TRUE(PrivateFile::write(at("data"), data));
        EXPECT_EQ(readFile(at("data")), data);
    }
    EXPECT_EQ(entries(dir()), QStringList{"data"});
}

TEST_F(PrivateFileTest, FailuresReportAnErrorAndLeaveNothingBehind)
{
    writeRaw(at("plain"), "x", 0600);
    ASSERT_TRUE(QDir().mkpath(at("folder/inside")));

    struct Case {
        const char* name;
        QString path;
    };
    const std::vector<Case> cases = {
        {"parent is a regular file", at("plain/child.json")},
        {"grandparent is a regular file", at("plain/sub/child.json")},
        {"target is a folder", at("folder")},
        {"empty path", QString()},
    };
    const QStringList before = entries(dir());
    for (const auto& c : cases) {
        // The marker text tells an error that was never set from one that was set; both an empty
        // text and the untouched marker fail the checks.
        QString writeError = QStringLiteral("unset"), appendError = QStringLiteral("unset");
        EXPECT_FALSE(PrivateFile::write(c.path, "data", &writeError)) << c.name;
        EXPECT_FALSE(writeError.isEmpty() || writeError == QStringLiteral("unset")) << c.name;
        EXPECT_FALSE(PrivateFile::append(c.path, "data", &appendError)) << c.name;
        EXPECT_FALSE(appendError.isEmpty() || appendError == QStringLiteral("unset")) << c.name;
        EXPECT_FALSE(PrivateFile::write(c.path, "data")) << c.name; // no error text asked for
    }
    EXPECT_EQ(entries(dir()), before);
    EXPECT_EQ(entries(at("folder")), QStringList{"inside"});
    EXPECT_EQ(readFile(at("plain")), "x");
}

TEST_F(PrivateFileTest, WriteReplacesASymlinkInsteadOfWritingThroughIt)
{
    const QString target = at("target.json");
    const QString link = at("link.json");
    writeRaw(target, "original", 0644);
    ASSERT_EQ(::symlink(native(target).constData(), native(link).constData()), 0);

    for (bool keepMode : {false, true}) {
        ASSERT_TRUE(PrivateFile::write(link, "replacement", {0600, keepMode}));
        struct stat st {};
        // lstat describes the entry itself. stat would follow a surviving link and report the
        // regular target, hiding the difference.
        ASSERT_EQ(::lstat(native(link).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(readFile(link), "replacement");
        EXPECT_EQ(readFile(target), "original");
        EXPECT_EQ(fileMode(target), 0644);
    }
}

TEST_F(PrivateFileTest, AppendAddsToTheEndAndKeepsTheMode)
{
    const QString path = at("log.jsonl");
    // The empty string must succeed too and add nothing.
    for (const char* line : {"{\"n\":1}\n", "{\"n\":2}\n", "", "{\"n\":3}\n"})
        ASSERT_TRUE(PrivateFile::append(path, line));
    EXPECT_EQ(readFile(path), "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
    EXPECT_EQ(fileMode(path), 0600);

    // An existing file keeps what it has, including its mode.
    const QString existing = at("existing.jsonl");
    writeRaw(existing, "first\n", 0640);
    ASSERT_TRUE(PrivateFile::append(existing, "second\n"));
    EXPECT_EQ(readFile(existing), "first\nsecond\n");
    EXPECT_EQ(fileMode(existing), 0640);
}

TEST_F(PrivateFileTest, AppendRefusesToFollowASymlink)
{
    const QString target = at("victim");
    writeRaw(target, "untouched", 0644);
    // Appending normally creates a missing file, so following the dangling link would bring
    // "nowhere" into being; the last check rules that out.
    const QString links[] = {at("link-to-file"), at("dangling-link")};
    ASSERT_EQ(::symlink(native(target).constData(), native(links[0]).constData()), 0);
    ASSERT_EQ(::symlink(native(at("nowhere")).constData(), native(links[1]).constData()), 0);
    for (const QString& link : links) {
        QString error;
        EXPECT_FALSE(PrivateFile::append(link, "injected\n", &error)) << link.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readFile(target), "untouched");
    EXPECT_FALSE(QFile::exists(at("nowhere")));
}

TEST_F(PrivateFileTest, DirectoryHelpers)
{
    const QString shared = at("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(native(shared).constData(), 0755);

    // Existing folders keep their mode; new ones are 0700.
    ASSERT_TRUE(PrivateFile::ensureDirectory(shared + QStringLiteral("/new/deeper")));
    EXPECT_EQ(fileMode(shared), 0755);
    EXPECT_EQ(fileMode(shared + QStringLiteral("/new")), 0700);
    EXPECT_EQ(fileMode(shared + QStringLiteral("/new/deeper")), 0700);
    EXPECT_TRUE(PrivateFile::ensureDirectory(shared)); // already there

    // The private variant narrows the folder itself, not its parents.
    const QString mine = shared + QStringLiteral("/mine");
    ASSERT_TRUE(QDir().mkdir(mine));
    ::chmod(native(mine).constData(), 0775);
    ASSERT_TRUE(PrivateFile::ensurePrivateDirectory(mine));
    EXPECT_EQ(fileMode(mine), 0700);
    EXPECT_EQ(fileMode(shared), 0755);

    writeRaw(at("file"), "x", 0600);
    QString error;
    // A regular file in the folder's place is an error, unlike an existing folder, which counts as
    // success.
    EXPECT_FALSE(PrivateFile::ensureDirectory(at("file"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PrivateFile::ensurePrivateDirectory(at("file/below")));
    EXPECT_FALSE(PrivateFile::ensureDirectory(QString()));
}

TEST_F(PrivateFileTest, BoundedReadsTellMissingFromUnreadable)
{
    using Status = PrivateFile::ReadResult::Status;
    writeRaw(at("small"), "0123456789", 0600);
    // The bound is inclusive: with 64 allowed, 64 bytes are read and 65 are refused.
    writeRaw(at("at-bound"), QByteArray(64, 'x'), 0600);
    writeRaw(at("past-bound"), QByteArray(65, 'x'), 0600);
    writeRaw(at("locked"), "secret", 0000);
    // A plain blocking open of a FIFO for reading hangs until some process opens it for writing,
    // so a reader that did that would stall the test here.
    ASSERT_EQ(::mkfifo(native(at("fifo")).constData(), 0600), 0);
    ASSERT_EQ(::symlink(native(at("small")).constData(), native(at("link")).constData()), 0);
    ASSERT_EQ(::symlink(native(at("nowhere")).constData(), native(at("dangling")).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(at("folder")));
    {
        // Sparse, so it costs no disk: the size alone must reject it, without reading.
        const int fd = ::open(native(at("huge")).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // The cast comes before the shift because 8 << 30 is 2^33 bytes, or 8 GiB, too large for a
        // 32-bit int.
        ASSERT_EQ(::ftruncate(fd, off_t(8) << 30), 0);
        ::close(fd);
    }

    const struct {
        const char* name;
        Status status;
        QByteArray bytes;
    } cases[] = {
        {"small", Status::Read, "0123456789"},
        {"at-bound", Status::Read, QByteArray(64, 'x')},
        {"past-bound", Status::Failed, {}},
        {"huge", Status::Failed, {}},
        {"locked", Status::Failed, {}},
        {"fifo", Status::Failed, {}}, // and it must not wait for a writer
        {"folder", Status::Failed, {}},
        {"link", Status::Read, "0123456789"},
        {"dangling", Status::Missing, {}},
        {"missing", Status::Missing, {}},
    };
    // The "locked" case depends on mode 0000 being enforced, which the kernel does not do for a
    // privileged user, so the cases run only if this object reports ok().
    testing::ScopedFilePermissionChecks checks;
    ASSERT_TRUE(checks.ok());
    for (const auto& c : cases) {
        const PrivateFile::ReadResult read = PrivateFile::readBounded(at(QString::fromLatin1(c.name)), 64);
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_EQ(read.bytes, c.bytes) << c.name;
        // An error text goes with Failed alone; a missing file is reported through its status,
        // with no text.
        EXPECT_EQ(read.error.isEmpty(), c.status != Status::Failed) << c.name << ": " << read.error.toStdString();
    }
    EXPECT_TRUE(PrivateFile::readBounded(at("locked"), 64).error.contains(QLatin1String("Permission denied")));
    EXPECT_TRUE(PrivateFile::readBounded(at("huge"), 64).error.contains(QLatin1String("larger than 64 bytes")));
}

TEST_F(PrivateFileTest, StaleTemporaryFilesAreRemovedWithoutFollowingLinks)
{
    using namespace std::chrono;
    const auto launch = system_clock::now();
    // Stamps access and modification time with launch minus the given seconds, so a negative value
    // lies after launch. The nanosecond count is split for timespec: 1'500'000'000 becomes 1 s and
    // 500'000'000 ns. AT_SYMLINK_NOFOLLOW stamps a link itself, not its target.
    const auto age = [&](const QString& path, seconds before) {
        const auto when = duration_cast<nanoseconds>((launch - before).time_since_epoch()).count();
        const struct timespec times[2] = {{time_t(when / 1'000'000'000), long(when % 1'000'000'000)},
                                          {time_t(when / 1'000'000'000), long(when % 1'000'000'000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
    };
    const QString outside = home_.path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeRaw(outside + QStringLiteral("/.victim.json.AbC123"), "keep", 0600);
    age(outside + QStringLiteral("/.victim.json.AbC123"), hours(1));
    ASSERT_TRUE(QDir().mkpath(at("traces/tab")));
    ASSERT_TRUE(QDir().mkpath(at("a/b/c")));

    // name, stale, expected to be removed
    const struct {
        const char* name;
        bool stale;
        bool removed;
    } files[] = {
        {".settings.json.AbC123", true, true},
        {"traces/tab/.pane.jsonl.x9Y8z7", true, true},
        {".sessions.json.QwErTy", false, false}, // a write of a live instance
        {"settings.json", true, false},
        {".hidden", true, false},
        {".settings.json.AbC12", true, false},
        {".settings.json.AbC-23", true, false},
        {"a/b/c/.deep.json.AbC123", true, false}, // deeper than asked
    };
    for (const auto& f : files) {
        writeRaw(at(QString::fromLatin1(f.name)), "x", 0600);
        age(at(QString::fromLatin1(f.name)), f.stale ? hours(1) : seconds(-5));
    }
    // Links of the pattern, to a file and to a folder, are neither followed nor removed.
    ASSERT_EQ(::symlink(native(outside + QStringLiteral("/.victim.json.AbC123")).constData(),
                        native(at(".link.json.AbC123")).constData()),
              0);
    ASSERT_EQ(::symlink(native(outside).constData(), native(at("linked-folder")).constData()), 0);
    // Made old so that its age cannot be what spares the link.
    age(at(".link.json.AbC123"), hours(1));

    // Depth 2 reaches traces/tab but not a/b/c, which is three folders down. The result is the
    // number of files removed, here the two marked true.
    EXPECT_EQ(PrivateFile::removeStaleTemporaryFiles(dir() + QLatin1Char('/'), launch, 2), 2);
    for (const auto& f : files)
        EXPECT_EQ(QFileInfo::exists(at(QString::fromLatin1(f.name))), !f.removed) << f.name;
    EXPECT_TRUE(QFileInfo(at(".link.json.AbC123")).isSymLink());
    EXPECT_EQ(readFile(outside + QStringLiteral("/.victim.json.AbC123")), "keep");

    // A link given as the folder itself is refused.
    EXPECT_EQ(PrivateFile::removeStaleTemporaryFiles(at("linked-folder") + QLatin1Char('/'), launch), 0);
    // This file has a matching name and is an hour old, so a sweep that entered the linked folder
    // would have deleted it. The trailing slash matters: path lookup resolves a link that is
    // followed by one.
    EXPECT_EQ(readFile(outside + QStringLiteral("/.victim.json.AbC123")), "keep");
}

TEST_F(PrivateFileTest, AWriteKilledAfterCreatingItsTemporaryFileLeavesNothingAfterTheNextCleanup)
{
    // A child writes a file larger than its file-size limit: the kernel kills it (SIGXFSZ)
    // mid-write, after it has created its temporary file and before the rename.
    const QString target = at("sessions.json");
    // The limits below are set in the child alone, so the test process keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        // SIGXFSZ dumps core by default; a zero limit keeps a core file from being written.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The 1 MiB write crosses this 64 KiB limit partway. If the child survives, _exit ends it
        // without running the fixture's destructors on the home it shares with the parent, and the
        // signal check fails.
        const rlimit small{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        PrivateFile::write(target, QByteArray(1024 * 1024, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut off: " << status;
    const QStringList left = entries(dir());
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    ASSERT_TRUE(left[0].startsWith(QLatin1String(".sessions.json."))) << left[0].toStdString();
    ASSERT_FALSE(QFileInfo::exists(target));

    // The leftover is only moments old, so the cutoff is put one second ahead to make it count as
    // stale.
    PrivateFile::removeStaleTemporaryFiles(dir(), std::chrono::system_clock::now() + std::chrono::seconds(1));
    EXPECT_TRUE(entries(dir()).isEmpty()) << entries(dir()).join(u' ').toStdString();
}

TEST(PrivateFileErrorTextTest, IsEnglishWhateverTheLocale)
{
    // Passing nullptr only queries the locale. The text is copied because a later setlocale call
    // may overwrite the returned buffer.
    std::string saved = "C";
    if (const char* old = std::setlocale(LC_ALL, nullptr))
        saved = old;
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(PrivateFile::errorText(ENOENT), QStringLiteral("No such file or directory"));
    EXPECT_EQ(PrivateFile::errorText(ENOTDIR), QStringLiteral("Not a directory"));
    // A number the system does not know must still give some text.
    EXPECT_FALSE(PrivateFile::errorText(123456).isEmpty());
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
} // namespace zenquil
