#include "Platform/Process/TcpPortHolder.h"

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

// Far more than a machine's socket tables hold; a file past it is read no further.
constexpr qint64 kMaxTableBytes = 64 * 1024 * 1024;
// "pid (comm) state ppid": comm is at most 64 bytes even with a long kernel limit.
constexpr size_t kStatHeadBytes = 256;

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
            // Columns are padded with spaces, so they are collapsed first to make the indexes
            // fixed. State 0A is a listening socket.
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            // The port follows the colon in hexadecimal: "0100007F:1F90" is port 8080. A failed
            // conversion gives 0, so ok is tested as well as the number.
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

struct StatHead {
    pid_t parent = 0;
    char state = 0;
};

// The state and parent from /proc/<pid>/stat; the name in parentheses may hold anything, so
// the fields are read after its last ')'.
std::optional<StatHead> readStatHead(int processDirectory)
{
    const int fd = ::openat(processDirectory, "stat", O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // One byte more than is read, for the terminator that strrchr() and strtol() need.
    char buffer[kStatHeadBytes + 1];
    ssize_t got = -1;
    do {
        got = ::read(fd, buffer, kStatHeadBytes);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    buffer[got] = '\0';
    // For "42 (a) b) S 7" the last ")" is the one before " S 7": the state is S, and strtol()
    // skips the space to read parent 7.
    const char* close = std::strrchr(buffer, ')');
    if (!close || close[1] != ' ' || close[2] == '\0')
        return std::nullopt;
    StatHead head;
    head.state = close[2];
    char* end = nullptr;
    const long parent = std::strtol(close + 3, &end, 10);
    if (end == close + 3 || parent < 0)
        return std::nullopt;
    head.parent = pid_t(parent);
    return head;
}

// A directory of /proc for a process of this user; -1 for another user's or a gone one.
int openOwnProcess(int procFd, const char* name, uid_t self)
{
    // The open directory stays tied to this process. If the process ends and its pid is reused,
    // reads through the descriptor fail instead of reaching the newcomer.
    const int directory = ::openat(procFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    struct stat owner {};
    // The owner of a /proc directory is normally the process's effective user, which is why the
    // caller passes geteuid().
    if (::fstat(directory, &owner) != 0 || owner.st_uid != self) {
        ::close(directory);
        return -1;
    }
    return directory;
}

// Zombies and dead processes still have a stat entry but hold no descriptors any more.
bool isRunning(char state)
{
    return state != 0 && state != 'Z' && state != 'X' && state != 'x';
}

bool holdsAny(int processDirectory, const QSet<quint64>& inodes)
{
    const int fdDirectory = ::openat(processDirectory, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory < 0)
        return false;
    // On success the stream owns the descriptor and closedir() closes it; on failure it is still
    // ours to close.
    DIR* fds = ::fdopendir(fdDirectory);
    if (!fds) {
        ::close(fdDirectory);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        // A socket link needs at most 29 characters, with a 20-digit inode. Longer targets are cut
        // off, which does no harm since they are not sockets.
        char target[64];
        const ssize_t length = ::readlinkat(fdDirectory, entry->d_name, target, sizeof target - 1);
        // "." and ".." are not links, so they fail here and are passed over, as is a descriptor
        // closed meanwhile.
        if (length <= 0)
            continue;
        const QByteArray link(target, qsizetype(length));
        if (!link.startsWith("socket:[") || !link.endsWith(']'))
            continue;
        bool ok = false;
        // "socket:[12345]" has 14 characters: 8 are skipped in front and 14 - 9 = 5 are taken,
        // giving 12345.
        const quint64 inode = link.mid(8, link.size() - 9).toULongLong(&ok);
        if (ok && inodes.contains(inode)) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// The pane's process and its running descendants among this user's processes.
QList<pid_t> processTree(int procFd, pid_t root, uid_t self)
{
    QMultiHash<pid_t, pid_t> children;
    // closedir() closes the descriptor it was given, so a duplicate is used and procFd stays open
    // for the caller. Both share one read position, so a second walk over the same procFd would
    // not start at the beginning.
    DIR* proc = ::fdopendir(::dup(procFd));
    if (!proc)
        return {root};
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const int directory = openOwnProcess(procFd, entry->d_name, self);
        if (directory < 0)
            continue;
        const std::optional<StatHead> head = readStatHead(directory);
        ::close(directory);
        // A process whose parent has ended is recorded under its new parent, so it may no longer
        // be reachable from root.
        if (head && isRunning(head->state) && head->parent > 0)
            children.insert(head->parent, pid_t(std::strtol(entry->d_name, nullptr, 10)));
    }
    ::closedir(proc);
    QList<pid_t> tree{root};
    QSet<pid_t> seen{root};
    // The list grows while it is walked, breadth first: with 11 under 10 and 12 under 11, root 10
    // gives 10, 11, 12. The entries were read at different moments and could form a loop, which
    // seen cuts.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (auto it = children.constFind(tree[i]); it != children.constEnd() && it.key() == tree[i]; ++it) {
            if (!seen.contains(it.value())) {
                seen.insert(it.value());
                tree.append(it.value());
            }
        }
    }
    return tree;
}

} // namespace

TcpPortHolder::Finding TcpPortHolder::inspect(int port, pid_t paneProcess)
{
    Finding finding;
    const QSet<quint64> inodes = listeningInodes(port);
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        // Without /proc no holder can be looked up, so a listener that was found is reported as
        // Other.
        finding.listener = inodes.isEmpty() ? Listener::None : Listener::Other;
        return finding;
    }
    const uid_t self = ::geteuid();
    if (paneProcess > 0) {
        const QByteArray name = QByteArray::number(qint64(paneProcess));
        const int directory = openOwnProcess(procFd, name.constData(), self);
        if (directory >= 0) {
            const std::optional<StatHead> head = readStatHead(directory);
            finding.ownAlive = head && isRunning(head->state);
            ::close(directory);
        }
    }
    bool own = false;
    // The process scan is the costly part and is skipped when nothing listens or the pane's
    // process is gone.
    if (!inodes.isEmpty() && finding.ownAlive) {
        for (pid_t process : processTree(procFd, paneProcess, self)) {
            const QByteArray name = QByteArray::number(qint64(process));
            // Opened anew, since the process may have ended after the tree was read; it is then
            // skipped.
            const int directory = openOwnProcess(procFd, name.constData(), self);
            if (directory < 0)
                continue;
            own = holdsAny(directory, inodes);
            ::close(directory);
            if (own)
                break;
        }
    }
    ::close(procFd);
    // One matching socket in the tree is enough for Own, even if another process listens on the
    // same port.
    if (!inodes.isEmpty())
        finding.listener = own ? Listener::Own : Listener::Other;
    return finding;
}

QCoro::Task<TcpPortHolder::Finding> TcpPortHolder::inspectInBackground(int port, pid_t paneProcess)
{
    // QPromise cannot be copied; sharing it lets the task be copied and keeps the promise alive on
    // the worker, independent of this coroutine's frame.
    auto promise = std::make_shared<QPromise<Finding>>();
    QFuture<Finding> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, port, paneProcess] {
        promise->addResult(inspect(port, paneProcess));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace zenquil
