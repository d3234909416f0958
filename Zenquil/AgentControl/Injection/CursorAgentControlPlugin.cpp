#include "AgentControl/Injection/CursorAgentControlPlugin.h"

#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

const QLatin1String kPrefix("zenquil-cursor-mcp-");

QString standardised(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A folder we may write into: made here with 0700, or already a real folder of ours.
bool ensureOwnFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // mkdir applies the umask, and an existing folder may have been widened.
    return (st.st_mode & 07777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

} // namespace

QString CursorAgentControlPlugin::directory(const QUuid& paneID)
{
    const QString folder = PrivateRuntimeFolder::path();
    if (folder.isEmpty())
        return {};
    return folder + kPrefix + Uuid::formatLowercase(paneID);
}

bool CursorAgentControlPlugin::isAppOwned(const QString& path)
{
    const QString runtime = PrivateRuntimeFolder::path();
    if (path.isEmpty() || runtime.isEmpty())
        return false;
    const QString clean = standardised(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || clean.left(slash) != standardised(runtime))
        return false;
    const QString name = clean.mid(slash + 1);
    if (!name.startsWith(kPrefix))
        return false;
    const QString rest = name.mid(kPrefix.size());
    const std::optional<QUuid> id = Uuid::parse(rest);
    return id && Uuid::formatLowercase(*id) == rest;
}

bool CursorAgentControlPlugin::prepareFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    return ensureOwnFolder(native) && ensureOwnFolder(native + "/.cursor-plugin");
}

void CursorAgentControlPlugin::remove(const std::optional<QString>& path)
{
    if (!path || !isAppOwned(*path))
        return;
    const QByteArray native = QFile::encodeName(standardised(*path));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(native.constData());
        return;
    }
    // Someone else's folder under our name is refused when preparing, and left alone here.
    if (st.st_uid != ::getuid())
        return;
    // Depth first, physical: links inside are removed as links, never walked into.
    ::nftw(native.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace zenquil
