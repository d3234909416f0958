#include "Support/PrivateRuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

std::mutex g_mutex;
QString g_cached;
QByteArray g_fallback; // the folder this run made, without a trailing "/"
bool g_resolved = false;

QByteArray withoutTrailingSlashes(QByteArray path)
{
    // lstat("link/") resolves the link, so the checks look at the name without the slash.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

enum class Use { LookOnly, Tighten };

// A real folder (no link) owned by us. With Tighten, a folder of ours with another mode is set
// to exactly 0700: no access for others, full access for us (a 0500 folder is no use), no
// set-group-id bit handing new files another group. LookOnly accepts such a folder unchanged.
bool isOurFolder(const QByteArray& path, Use use)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if (use == Use::Tighten && (st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// The base from XDG_RUNTIME_DIR: absolute, ours and closed to everyone else, as the XDG rules
// require. Nothing is changed there.
QByteArray runtimeBase()
{
    const QByteArray base = withoutTrailingSlashes(qgetenv("XDG_RUNTIME_DIR"));
    if (base.isEmpty() || !base.startsWith('/'))
        return {};
    struct stat st {};
    if (::lstat(base.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 0077) != 0)
        return {};
    return base == "/" ? QByteArray() : base;
}

// Paths in the folder go into single-quoted shell commands and a Python literal, so a folder
// whose path holds a quote is refused like any other unusable one.
bool isQuotable(const QByteArray& path)
{
    return !path.contains('\'');
}

QByteArray usualFolder(Use use)
{
    const QByteArray base = runtimeBase();
    if (base.isEmpty() || !isQuotable(base))
        return {};
    const QByteArray folder = base + "/zenquil";
    if (use == Use::Tighten && ::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isOurFolder(folder, use) ? folder : QByteArray();
}

QByteArray makeFallbackIn(QByteArray base)
{
    base = withoutTrailingSlashes(base);
    if (base == "/")
        base.clear();
    QByteArray tmpl = base + "/zenquil-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        return {};
    if (!isOurFolder(tmpl, Use::Tighten))
        return {};
    return tmpl;
}

// In $TMPDIR when it is usable, else in /tmp.
QByteArray makeFallback()
{
    const QByteArray temporary = qgetenv("TMPDIR");
    if (temporary.startsWith('/') && isQuotable(temporary)) {
        if (QByteArray folder = makeFallbackIn(temporary); !folder.isEmpty())
            return folder;
    }
    return makeFallbackIn("/tmp");
}

// Removes what is inside the folder open at `dirFd` (consumed), never following a link.
void removeContents(int dirFd)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                removeContents(child);
            ::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

QString withSlash(const QByteArray& folder)
{
    return folder.isEmpty() ? QString() : QFile::decodeName(folder) + QLatin1Char('/');
}

} // namespace

QString PrivateRuntimeFolder::path()
{
    std::lock_guard lock(g_mutex);
    if (!g_resolved) {
        QByteArray folder = usualFolder(Use::Tighten);
        if (folder.isEmpty()) {
            folder = makeFallback();
            g_fallback = folder;
        }
        g_cached = withSlash(folder);
        g_resolved = true;
    }
    return g_cached;
}

QString PrivateRuntimeFolder::lookUp()
{
    return withSlash(usualFolder(Use::LookOnly));
}

bool PrivateRuntimeFolder::isFallback()
{
    std::lock_guard lock(g_mutex);
    return !g_fallback.isEmpty();
}

void PrivateRuntimeFolder::removeFallback()
{
    std::lock_guard lock(g_mutex);
    if (g_fallback.isEmpty())
        return;
    // Only the folder this run made, and only while it is still the real folder it was.
    const int fd = ::open(g_fallback.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        removeContents(fd);
        ::rmdir(g_fallback.constData());
    }
    g_fallback.clear();
    g_cached.clear();
    g_resolved = true;
}

void PrivateRuntimeFolder::resetForTesting()
{
    std::lock_guard lock(g_mutex);
    g_cached.clear();
    g_fallback.clear();
    g_resolved = false;
}

} // namespace zenquil
