#include "Support/PrivateRuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

std::mutex g_mutex;
QString g_cached;
bool g_resolved = false;

// A real folder (no link), owned by us, that nobody else can enter.
bool isPrivateFolder(const QByteArray& path, bool fixMode)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if (fixMode) {
        // Exactly 0700: no access for others, full access for us (a 0500 folder is no use),
        // no set-group-id bit handing new files another group.
        if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
            return false;
        return true;
    }
    return (st.st_mode & 0077) == 0;
}

QString fromRuntimeDir()
{
    const QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !base.startsWith('/'))
        return {};
    // The base itself must be ours and private, as the XDG rules require.
    if (!isPrivateFolder(base, false))
        return {};
    const QByteArray folder = base + (base.endsWith('/') ? "zenquil" : "/zenquil");
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder, true))
        return {};
    return QFile::decodeName(folder);
}

QString fromTemporaryFolder()
{
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty() || !base.startsWith('/'))
        base = "/tmp";
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    QByteArray tmpl = base + "/zenquil-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        return {};
    if (!isPrivateFolder(tmpl, true))
        return {};
    return QFile::decodeName(tmpl);
}

} // namespace

QString PrivateRuntimeFolder::path()
{
    std::lock_guard lock(g_mutex);
    if (!g_resolved) {
        QString folder = fromRuntimeDir();
        if (folder.isEmpty())
            folder = fromTemporaryFolder();
        // Paths in this folder go into single-quoted shell commands: refuse a quote.
        if (folder.contains(QLatin1Char('\'')))
            folder.clear();
        g_cached = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        g_resolved = true;
    }
    return g_cached;
}

void PrivateRuntimeFolder::resetForTesting()
{
    std::lock_guard lock(g_mutex);
    g_cached.clear();
    g_resolved = false;
}

} // namespace zenquil
