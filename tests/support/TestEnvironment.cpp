/*
 * Isolates tests from the machine they run on: a temporary tree stands in for the user's folders,
 * and a thread can give up the capabilities that bypass file permissions. Both are scoped objects
 * that record the old state in the constructor and put it back in the destructor. The process-wide
 * setup holds one such home in a static, so a home made inside a single test nests in it and
 * restores to it. The environment belongs to the whole process, so nested homes must end in
 * reverse order of creation.
 */
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zenquil::testing {

namespace {

// Must name every variable the constructor sets, since only these are saved and restored.
const char* const kVariables[] = {"HOME",           "XDG_DATA_HOME",   "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                  "XDG_CACHE_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR", "TMPDIR"};

// What the tests' system data folder keeps of the machine's: the MIME database and the icon
// themes Qt reads. Never applications/ or metainfo/, so an installed Zenquil stays unseen.
const char* const kSystemDataKept[] = {"mime", "icons"};

void makeDir(const QString& path, mode_t mode)
{
    // The mode given to mkdir is narrowed by the umask, and an existing folder keeps its own, so
    // the mode is set explicitly afterwards.
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

struct ScopedTestHome::Saved {
    QList<std::pair<QByteArray, std::optional<QByteArray>>> values;
};

// QDir::tempPath() follows TMPDIR, so a home created while another is active lies inside that
// one's tmp folder.
ScopedTestHome::ScopedTestHome()
    : dir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zenquil-test-XXXXXX")))
    , saved_(std::make_unique<Saved>())
{
    // Returning before anything is saved or set leaves the environment as it was, and the
    // destructor then has nothing to restore.
    if (!dir_->isValid()) {
        ADD_FAILURE() << "cannot create a temporary test home";
        return;
    }
    for (const char* name : kVariables) {
        std::optional<QByteArray> old;
        // A variable that is set but empty differs from an unset one; the optional keeps them
        // apart so the destructor can unset the latter.
        if (qEnvironmentVariableIsSet(name))
            old = qgetenv(name);
        saved_->values.append({QByteArray(name), old});
    }
    makeDir(home(), 0700);
    makeDir(dataHome(), 0700);
    makeDir(configHome(), 0700);
    makeDir(path(QStringLiteral("cache")), 0700);
    makeDir(path(QStringLiteral("state")), 0700);
    makeDir(runtimeDir(), 0700);
    makeDir(path(QStringLiteral("tmp")), 0700);
    makeDir(systemDataDir(), 0700);
    for (const char* kept : kSystemDataKept) {
        const QString target = QStringLiteral("/usr/share/") + QLatin1String(kept);
        // Linked rather than copied, and only when present: a machine without icon themes simply
        // gets no such entry.
        if (QFileInfo::exists(target))
            QFile::link(target, systemDataDir() + QLatin1Char('/') + QLatin1String(kept));
    }
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(systemDataDir()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path(QStringLiteral("cache"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(path(QStringLiteral("state"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
}

ScopedTestHome::~ScopedTestHome()
{
    // Runs before the members are destroyed, so the variables stop pointing into the temporary
    // tree before QTemporaryDir removes it.
    for (const auto& [name, value] : saved_->values) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString ScopedTestHome::root() const { return dir_->path(); }
QString ScopedTestHome::home() const { return path(QStringLiteral("home")); }
QString ScopedTestHome::dataHome() const { return path(QStringLiteral("data")); }
QString ScopedTestHome::systemDataDir() const { return path(QStringLiteral("system-data")); }
QString ScopedTestHome::configHome() const { return path(QStringLiteral("config")); }
QString ScopedTestHome::runtimeDir() const { return path(QStringLiteral("runtime")); }
QString ScopedTestHome::path(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

void initializeTestProcess()
{
    // The process-wide home lives until exit; each test may still make its own.
    static ScopedTestHome processHome;

    const QByteArray required = qgetenv("ZENQUIL_TEST_REQUIRE_LOCALE");
    if (!required.isEmpty()) {
        // A silently missing locale would run in "C" and catch nothing: fail instead.
        if (std::setlocale(LC_ALL, required.constData()) == nullptr) {
            std::fprintf(stderr, "required locale %s is not installed\n", required.constData());
            std::exit(2);
        }
    }
    // Code that formats through the default QLocale gives the same text whatever the machine's
    // language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Read once and dropped: the code under test passes ZENQUIL_ variables on to what it starts.
    (void)testTimeScale();
    qunsetenv("ZENQUIL_TEST_TIME_SCALE");
}

namespace {

bool capabilities(__user_cap_data_struct (&data)[2])
{
    // Version 3 describes 64 capabilities as two 32-bit halves, hence the array of two; pid 0
    // means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Both capability numbers are below 32 (1 and 2, giving the mask 6), so they sit in the first
// half, data[0].
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

ScopedFilePermissionChecks::ScopedFilePermissionChecks()
{
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data))
        return;
    savedEffective_[0] = data[0].effective;
    savedEffective_[1] = data[1].effective;
    // Nothing to drop: the checks already bind, and restore_ stays false so the destructor leaves
    // the thread alone.
    if ((data[0].effective & kOverrides) == 0) {
        ok_ = true;
        return;
    }
    data[0].effective &= ~kOverrides;
    ok_ = setCapabilities(data);
    // Only a successful drop is undone later. The destructor must run on the same thread, as the
    // saved sets are that thread's.
    restore_ = ok_;
}

ScopedFilePermissionChecks::~ScopedFilePermissionChecks()
{
    if (!restore_)
        return;
    // Read afresh, so the permitted and inheritable sets go back as they are now and only the
    // effective one is replaced.
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data))
        return;
    // Only the effective set changed; the permitted set still holds what comes back.
    data[0].effective = savedEffective_[0];
    data[1].effective = savedEffective_[1];
    setCapabilities(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An empty file and an unreadable one both give an empty array; a test that cares must check
    // for existence itself.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int fileMode(const QString& path)
{
    // lstat does not follow links, so a symlink reports its own mode, not its target's.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
    // becomes 0600.
    return int(st.st_mode & 07777);
}

} // namespace zenquil::testing
