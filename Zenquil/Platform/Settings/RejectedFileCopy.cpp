#include "Platform/Settings/RejectedFileCopy.h"

#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/AppLog.h"
#include "Support/PrivateFile.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

struct Bookkeeping {
    std::mutex mutex;
    QSet<QString> pending;
    QSet<QString> warned;
    QSet<QString> moveFailureLogged;
};

Bookkeeping& bookkeeping()
{
    static Bookkeeping instance;
    return instance;
}

const AppLog::Logger& copyLog()
{
    return AppLog::logger(AppLog::Category::App);
}

QString suffixText()
{
    return QString::fromLatin1(RejectedFileCopy::suffix);
}

} // namespace

void RejectedFileCopy::markRejected(const QString& path, const QString& fileName, const QString& reason)
{
    bool warn = false;
    {
        Bookkeeping& b = bookkeeping();
        std::lock_guard lock(b.mutex);
        b.pending.insert(path);
        warn = !b.warned.contains(path);
        b.warned.insert(path);
    }
    if (warn) {
        copyLog().write(AppLog::Level::Default,
                    QStringLiteral("File %1 could not be read; it is kept as %1%2 before it is next written.")
                        .arg(fileName, suffixText()),
                    reason);
    }
}

bool RejectedFileCopy::moveAsideBeforeWrite(const QString& path, const QString& fileName)
{
    Bookkeeping& b = bookkeeping();
    {
        std::lock_guard lock(b.mutex);
        if (!b.pending.contains(path))
            return true;
    }
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(path + suffixText());
    QString error;
    struct stat st {};
    bool moved = false;
    if (::lstat(from.constData(), &st) != 0) {
        // Gone meanwhile: nothing is left to keep.
        moved = errno == ENOENT;
        if (!moved)
            error = QStringLiteral("Cannot look at the file: %1").arg(PrivateFile::errorText(errno));
    } else if (S_ISDIR(st.st_mode)) {
        // A folder in the file's place is left where it is; the write fails on it anyway.
        error = QStringLiteral("A folder is in the file's place");
    } else if (::rename(from.constData(), to.constData()) != 0) {
        error = QStringLiteral("Cannot move the file aside: %1").arg(PrivateFile::errorText(errno));
    } else {
        moved = true;
        // Owned files are private; an unreadable copy of ours becomes one the user can open.
        if (S_ISREG(st.st_mode) && st.st_uid == ::getuid())
            ::chmod(to.constData(), 0600);
    }
    bool logFailure = false;
    {
        std::lock_guard lock(b.mutex);
        if (moved) {
            b.pending.remove(path);
        } else {
            logFailure = !b.moveFailureLogged.contains(path);
            b.moveFailureLogged.insert(path);
        }
    }
    if (logFailure) {
        copyLog().write(AppLog::Level::Error,
                    QStringLiteral("File %1 could not be kept as %1%2; it is not written until it can be.")
                        .arg(fileName, suffixText()),
                    error);
    }
    return moved;
}

bool RejectedFileCopy::isPending(const QString& path)
{
    Bookkeeping& b = bookkeeping();
    std::lock_guard lock(b.mutex);
    return b.pending.contains(path);
}

void RejectedFileCopy::resetForTesting()
{
    Bookkeeping& b = bookkeeping();
    std::lock_guard lock(b.mutex);
    b.pending.clear();
    b.warned.clear();
    b.moveFailureLogged.clear();
}

} // namespace zenquil
