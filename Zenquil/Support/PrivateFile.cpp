#include "Support/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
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

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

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
    // fchmod ignores the umask: the mode is exactly the one asked for.
    if (::fchmod(fd, mode) != 0)
        return fail(QStringLiteral("Cannot set file permissions"));
    if (!writeAll(fd, data))
        return fail(QStringLiteral("Cannot write file"));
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
    const bool ok = writeAll(fd, bytes);
    const int code = errno;
    ::close(fd);
    if (!ok)
        return setError(error, QStringLiteral("Cannot write file"), code);
    return true;
}

} // namespace zenquil
