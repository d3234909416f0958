#include "Platform/Settings/RejectedFileCopy.h"

#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/AppLog.h"
#include "Support/PrivateFile.h"

#include <QFile>
#include <QSet>

#include <mutex>

namespace zenquil {

namespace {

struct Bookkeeping {
    std::mutex mutex;
    QSet<QString> pending;
    QSet<QString> warned;
};

Bookkeeping& bookkeeping()
{
    static Bookkeeping instance;
    return instance;
}

const AppLog::Logger& log()
{
    return AppLog::logger(AppLog::Category::Session);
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
        log().write(AppLog::Level::Default,
                    QStringLiteral("File %1 could not be read; a copy is kept as %1%2 before it is next written.")
                        .arg(fileName, QString::fromUtf8(SettingsPersistence::rejectedSuffix)),
                    reason);
    }
}

void RejectedFileCopy::keepCopyBeforeWrite(const QString& path, const QString& fileName)
{
    {
        Bookkeeping& b = bookkeeping();
        std::lock_guard lock(b.mutex);
        if (!b.pending.remove(path))
            return;
    }
    QFile file(path);
    if (!file.exists())
        return;
    const QString copyPath = path + QString::fromUtf8(SettingsPersistence::rejectedSuffix);
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        if (PrivateFile::write(copyPath, bytes, &error))
            return;
    }
    log().write(AppLog::Level::Error, QStringLiteral("Could not keep a copy of the rejected file %1.").arg(fileName),
                error);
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
}

} // namespace zenquil
