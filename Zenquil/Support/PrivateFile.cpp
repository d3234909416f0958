#include "Support/PrivateFile.h"

#include "Support/AgentFileOpen.h"
#include "Support/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

bool setError(QString* error, const QString& what, int code)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, PrivateFile::errorText(code));
    return false;
}

constexpr int kTemporarySuffixLength = 6; // mkostemp's "XXXXXX"

bool isTemplateCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Walks one folder opened without following a link; `dirFd` is consumed.
int removeStale(int dirFd, const struct timespec& olderThan, int depth)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    const uid_t me = ::getuid();
    while (const struct dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth <= 0)
                continue;
            const int child =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                removed += removeStale(child, olderThan, depth - 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !PrivateFile::isTemporaryFileName(name))
            continue;
        const bool older = st.st_mtim.tv_sec < olderThan.tv_sec
                           || (st.st_mtim.tv_sec == olderThan.tv_sec && st.st_mtim.tv_nsec < olderThan.tv_nsec);
        if (older && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

PrivateFile::ReadResult PrivateFile::readBounded(const QString& path, qint64 maxBytes)
{
    ReadResult result;
    const auto failed = [&result](const QString& what, int code) {
        result.status = ReadResult::Status::Failed;
        result.bytes.clear();
        setError(&result.error, what, code);
        return result;
    };
    if (path.isEmpty())
        return result;
    // Whatever others put in the file's place, opening it neither stalls nor changes anything.
    const int fd = AgentFileOpen::open(QFile::encodeName(path), O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return result;
        return failed(QStringLiteral("Cannot open file"), errno);
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(QStringLiteral("Cannot read file"), errno);
    if (!S_ISREG(st.st_mode))
        return failed(QStringLiteral("Not a regular file"), EINVAL);
    if (st.st_size > maxBytes)
        return failed(QStringLiteral("File is larger than %1 bytes").arg(maxBytes), EFBIG);

    // The file may grow after fstat: never take more than one byte past the bound.
    const qint64 limit = maxBytes + 1;
    result.bytes.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(st.st_size + 1, 4096))));
    qint64 filled = 0;
    while (filled < limit) {
        if (filled == result.bytes.size())
            result.bytes.resize(qsizetype(std::min<qint64>(limit, filled * 2)));
        const ssize_t n = ::read(fd, result.bytes.data() + filled, size_t(result.bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(QStringLiteral("Cannot read file"), errno);
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > maxBytes)
        return failed(QStringLiteral("File is larger than %1 bytes").arg(maxBytes), EFBIG);
    result.bytes.truncate(qsizetype(filled));
    result.status = ReadResult::Status::Read;
    return result;
}

bool PrivateFile::isTemporaryFileName(const QByteArray& name)
{
    // "." + at least one character of the file's name + "." + six template characters.
    if (name.size() < 3 + kTemporarySuffixLength || !name.startsWith('.'))
        return false;
    const qsizetype dot = name.size() - kTemporarySuffixLength - 1;
    if (name.at(dot) != '.')
        return false;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        if (!isTemplateCharacter(name.at(i)))
            return false;
    }
    return true;
}

int PrivateFile::removeStaleTemporaryFiles(const QString& folder, std::chrono::system_clock::time_point olderThan,
                                           int depth)
{
    QByteArray native = QFile::encodeName(folder);
    // "link/" would resolve the link: O_NOFOLLOW only guards a last component without a slash.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    if (native.isEmpty())
        return 0;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(olderThan.time_since_epoch()).count();
    struct timespec moment {};
    moment.tv_sec = time_t(since / 1'000'000'000);
    moment.tv_nsec = long(since % 1'000'000'000);
    return removeStale(fd, moment, depth);
}

QString PrivateFile::errorText(int errnoValue)
{
    // strerror follows LC_MESSAGES once Qt has called setlocale; this one stays English.
    const char* text = ::strerrordesc_np(errnoValue);
    if (!text)
        return QStringLiteral("Error %1").arg(errnoValue);
    return QString::fromUtf8(text);
}

bool PrivateFile::ensureDirectory(const QString& path, QString* error)
{
    if (path.isEmpty())
        return setError(error, QStringLiteral("Cannot create a folder"), ENOENT);
    const QString clean = QDir::cleanPath(path);
    // Walk down from the root and create what is missing, each new folder 0700.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        if (!current.isEmpty() && !current.endsWith(QLatin1Char('/')))
            current += QLatin1Char('/');
        current += part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return setError(error, QStringLiteral("Not a folder"), ENOTDIR);
            continue;
        }
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return setError(error, QStringLiteral("Cannot create a folder"), errno);
            // Made by someone else meanwhile: it keeps its mode, but must be a folder.
            if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return setError(error, QStringLiteral("Not a folder"), ENOTDIR);
            continue;
        }
        // mkdir applies the umask; make the mode of the folder we made exact.
        ::chmod(native.constData(), 0700);
    }
    return true;
}

bool PrivateFile::ensurePrivateDirectory(const QString& path, QString* error)
{
    if (!ensureDirectory(path, error))
        return false;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return setError(error, QStringLiteral("Cannot read a folder"), errno);
    if (st.st_uid == ::getuid() && (st.st_mode & 07777) != 0700)
        ::chmod(native.constData(), 0700);
    return true;
}

bool PrivateFile::write(const QString& path, const QByteArray& data, QString* error)
{
    return write(path, data, Options{}, error);
}

bool PrivateFile::write(const QString& path, const QByteArray& data, const Options& options, QString* error)
{
    // An empty path would name the current folder.
    if (path.isEmpty())
        return setError(error, QStringLiteral("Cannot write file"), ENOENT);
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!ensureDirectory(dir, error))
        return false;

    mode_t mode = options.mode;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (options.keepExistingMode) {
        struct stat st {};
        if (::stat(target.constData(), &st) == 0)
            mode = st.st_mode & 07777;
    }

    // The temporary file sits beside the target so the rename is atomic.
    QByteArray tmpl = QFile::encodeName(dir) + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return setError(error, QStringLiteral("Cannot create a temporary file"), errno);
    auto fail = [&](const QString& what) {
        const int code = errno;
        ::close(fd);
        ::unlink(tmpl.constData());
        return setError(error, what, code);
    };
    if (!FileDescriptor::writeAll(fd, data))
        return fail(QStringLiteral("Cannot write file"));
    // The mode comes only once the content is complete (a script becomes executable whole);
    // fchmod ignores the umask, so the mode is exactly the one asked for.
    if (::fchmod(fd, mode) != 0)
        return fail(QStringLiteral("Cannot set file permissions"));
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("Cannot flush file"));
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tmpl.constData());
        return setError(error, QStringLiteral("Cannot close file"), code);
    }
    if (::rename(tmpl.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(tmpl.constData());
        return setError(error, QStringLiteral("Cannot replace file"), code);
    }
    return true;
}

bool PrivateFile::append(const QString& path, const QByteArray& bytes, QString* error)
{
    if (path.isEmpty())
        return setError(error, QStringLiteral("Cannot open file"), ENOENT);
    const QFileInfo info(path);
    if (!ensureDirectory(info.absolutePath(), error))
        return false;
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    // Create exclusively first, so that only a file made here gets its mode set: the umask
    // would narrow 0600 (say to 0400), and an existing file keeps the mode it has.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::fchmod(fd, 0600) != 0) {
                const int code = errno;
                ::close(fd);
                return setError(error, QStringLiteral("Cannot set file permissions"), code);
            }
            break;
        }
        if (errno != EEXIST)
            break;
        fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT)
            break; // ENOENT: removed in between, try creating again
    }
    if (fd < 0)
        return setError(error, QStringLiteral("Cannot open file"), errno);
    // One write per line keeps concurrent appenders from interleaving inside a line.
    const bool ok = FileDescriptor::writeAll(fd, bytes);
    const int code = errno;
    ::close(fd);
    if (!ok)
        return setError(error, QStringLiteral("Cannot write file"), code);
    return true;
}

} // namespace zenquil
