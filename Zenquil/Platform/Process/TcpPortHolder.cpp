#include "Platform/Process/TcpPortHolder.h"

#include <QFile>
#include <QList>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

// Far more than a machine's socket tables hold; a file past it is read no further.
constexpr qint64 kMaxTableBytes = 64 * 1024 * 1024;
constexpr qsizetype kMaxEnvironmentBytes = 1024 * 1024;

// Local addresses a listener takes 127.0.0.1 connections on, as /proc/net/tcp{,6} write them.
bool coversLoopback(const QByteArray& address)
{
    static const QList<QByteArray> covering{
        "0100007F", "00000000",                                             // 127.0.0.1, 0.0.0.0
        "00000000000000000000000000000000",                                 // ::
        "0000000000000000FFFF00000100007F", "0000000000000000FFFF000000000000", // ::ffff:127.0.0.1, ::ffff:0.0.0.0
    };
    return covering.contains(address.toUpper());
}

// The socket inodes listening on the port.
QSet<quint64> listeningInodes(int port)
{
    QSet<quint64> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.read(kMaxTableBytes).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            const qsizetype colon = fields[1].indexOf(':');
            bool ok = false;
            if (colon < 0 || fields[1].mid(colon + 1).toInt(&ok, 16) != port || !ok)
                continue;
            if (!coversLoopback(fields[1].left(colon)))
                continue;
            const quint64 inode = fields[9].toULongLong(&ok);
            if (ok && inode != 0)
                inodes.insert(inode);
        }
    }
    return inodes;
}

QByteArray readBounded(int directory, const char* name, qsizetype limit)
{
    const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char buffer[16384];
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, qsizetype(got));
    }
    ::close(fd);
    return bytes;
}

bool carries(const QByteArray& environment, const QByteArray& entry)
{
    qsizetype from = 0;
    while (from < environment.size()) {
        qsizetype end = environment.indexOf('\0', from);
        if (end < 0)
            end = environment.size();
        if (end - from == entry.size() && environment.mid(from, end - from) == entry)
            return true;
        from = end + 1;
    }
    return false;
}

bool holdsAny(int processDirectory, const QSet<quint64>& inodes)
{
    const int fdDirectory = ::openat(processDirectory, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory < 0)
        return false;
    DIR* fds = ::fdopendir(fdDirectory);
    if (!fds) {
        ::close(fdDirectory);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[64];
        const ssize_t length = ::readlinkat(fdDirectory, entry->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        const QByteArray link(target, qsizetype(length));
        if (!link.startsWith("socket:[") || !link.endsWith(']'))
            continue;
        bool ok = false;
        const quint64 inode = link.mid(8, link.size() - 9).toULongLong(&ok);
        if (ok && inodes.contains(inode)) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

} // namespace

TcpPortHolder::Finding TcpPortHolder::inspect(int port, const QByteArray& entry)
{
    Finding finding;
    const QSet<quint64> inodes = listeningInodes(port);
    bool markedListener = false;
    DIR* proc = ::opendir("/proc");
    if (proc) {
        const int procFd = ::dirfd(proc);
        const uid_t self = ::geteuid();
        while (const dirent* process = ::readdir(proc)) {
            if (process->d_name[0] < '1' || process->d_name[0] > '9')
                continue;
            const int directory = ::openat(procFd, process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (directory < 0)
                continue;
            struct stat owner {};
            // Another user's processes are never a pane's.
            if (::fstat(directory, &owner) == 0 && owner.st_uid == self
                && carries(readBounded(directory, "environ", kMaxEnvironmentBytes), entry)) {
                finding.markedAlive = true;
                markedListener = markedListener || (!inodes.isEmpty() && holdsAny(directory, inodes));
            }
            ::close(directory);
            if (finding.markedAlive && (inodes.isEmpty() || markedListener))
                break;
        }
        ::closedir(proc);
    }
    if (!inodes.isEmpty())
        finding.listener = markedListener ? Listener::Marked : Listener::Other;
    return finding;
}

} // namespace zenquil
