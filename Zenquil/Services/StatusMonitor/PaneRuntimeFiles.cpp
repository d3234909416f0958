#include "Services/StatusMonitor/PaneRuntimeFiles.h"

#include "Support/PrivateFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

bool PaneRuntimeFiles::createEmpty(const QString& path, unsigned mode, QString* error)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        if (error)
            *error = QStringLiteral("not an absolute path");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // unlink never follows a link, and O_EXCL refuses anything that reappears in between.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = PrivateFile::errorText(errno);
        return false;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error)
            *error = PrivateFile::errorText(errno);
        return false;
    }
    // The umask does not decide who may read what an agent writes here.
    const bool modeSet = ::fchmod(fd, mode) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!modeSet) {
        if (error)
            *error = PrivateFile::errorText(savedErrno);
        return false;
    }
    return true;
}

bool PaneRuntimeFiles::remove(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace zenquil
