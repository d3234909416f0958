#include "AgentControl/Server/AgentControlHTTPServer.h"

#include "AgentControl/Server/AgentControlHTTPHandler.h"
#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "Platform/Tracing/TracingService.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zenquil {

namespace {

// Room in the kernel's queue for connections that arrive between two turns of the loop: a full
// queue drops a SYN, and the client's kernel only tries again a second later.
constexpr int kListenBacklog = 1024;

// Closes an accepted descriptor with a reset: the kernel frees it at once, and the client
// learns at once that it has no place.
void resetDescriptor(int fd)
{
    const linger reset{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

// Descriptors this process has open now.
int openDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 64; // a guess that errs on the safe side
    int count = 0;
    while (const dirent* entry = ::readdir(folder))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(folder);
    return count - 1; // the folder's own
}

} // namespace

int AgentControlHTTPServer::connectionCapFor(const AgentControlLimits& limits, qint64 openFilesLimit,
                                             qint64 openDescriptors)
{
    if (openFilesLimit < 0)
        return limits.maxOpenConnections;
    // Each connection is a descriptor; half of what the limit leaves stays with the rest of
    // the app (ptys, files, pipes of the programs it runs), so the app never runs out first.
    const qint64 left = std::max<qint64>(openFilesLimit - openDescriptors, 0) / 2;
    return int(std::clamp<qint64>(left, 1, std::max(limits.maxOpenConnections, 1)));
}

int AgentControlHTTPServer::credentialShareFor(const AgentControlLimits& limits, int connectionCap)
{
    const qint64 whole = std::max(limits.maxOpenConnections, 1);
    const qint64 share = qint64(limits.maxConnectionsPerCredential) * connectionCap / whole;
    return int(std::clamp<qint64>(share, 1, std::max(limits.maxConnectionsPerCredential, 1)));
}

// Lives on the server thread with every connection it accepts.
class AgentControlHTTPServer::Listener final : public QObject {
public:
    Listener(std::shared_ptr<AgentControlHTTPRequestHandler> handler, AgentControlLimits limits,
             TracingService& tracing)
        : handler_(std::move(handler))
        , limits_(limits)
        , tracing_(tracing)
    {
    }
    ~Listener() override
    {
        delete notifier_;
        if (listenFd_ >= 0)
            ::close(listenFd_);
        if (spareFd_ >= 0)
            ::close(spareFd_);
    }

    // The bound port, or 0 with the reason in error.
    quint16 listen(QString& error)
    {
        rlimit files{};
        const bool limited = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY;
        cap_ = connectionCapFor(limits_, limited ? qint64(files.rlim_cur) : -1, openDescriptors());
        share_ = credentialShareFor(limits_, cap_);

        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(listenFd_, kListenBacklog) != 0
            || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return 0;
        }
        const quint16 port = ntohs(address.sin_port);
        if (port == 0) {
            error = QStringLiteral("The control listener did not report a port.");
            return 0;
        }
        // Kept in hand for the moment every descriptor is taken: closed, it lets one waiting
        // connection be taken and refused, so the queue still drains.
        spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        notifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &Listener::acceptPending);
        return port;
    }

    void shutDown()
    {
        if (notifier_)
            notifier_->setEnabled(false);
        const auto open = std::exchange(connections_, {});
        for (AgentControlHTTPHandler* connection : open) {
            connection->disconnect(this);
            connection->abort();
            delete connection;
        }
    }

private:
    using Claim = AgentControlHTTPHandler::Claim;
    using Group = std::optional<QByteArray>;

    // Takes every connection the kernel holds, until accepting would block: each gets its
    // place (another goes for it when every place is taken) or is reset at once.
    void acceptPending()
    {
        // At most what the queue can hold in one turn, so that openers who never stop cannot
        // keep the loop from the open connections.
        for (int taken = 0; taken < kListenBacklog; ++taken) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if ((errno == EMFILE || errno == ENFILE) && refuseOneWithoutDescriptors())
                    continue;
                return; // EAGAIN: drained
            }
            // Openers that give up at once leave connections already reset or closed in the
            // queue: those cost a peek, not a place.
            char first = 0;
            const ssize_t peeked = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ::close(fd);
                continue;
            }
            if (!placeNewcomer()) {
                resetDescriptor(fd);
                continue;
            }
            auto* socket = new QTcpSocket;
            if (!socket->setSocketDescriptor(fd)) {
                delete socket;
                resetDescriptor(fd);
                continue;
            }
            auto* connection = new AgentControlHTTPHandler(socket, handler_, limits_, tracing_, this);
            connections_.push_back(connection);
            connection->setCredentialCheck([this](AgentControlHTTPHandler& shown) { return placeForCredential(shown); });
            connect(connection, &AgentControlHTTPHandler::closed, this, [this, connection] {
                const auto found = std::find(connections_.begin(), connections_.end(), connection);
                if (found == connections_.end())
                    return;
                connections_.erase(found);
                connection->deleteLater();
            });
        }
    }

    // Out of descriptors: the spare one makes room to take one connection and reset it.
    bool refuseOneWithoutDescriptors()
    {
        if (spareFd_ < 0)
            return false;
        ::close(spareFd_);
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            resetDescriptor(fd);
        spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return fd >= 0;
    }

    int count(const Group& group) const
    {
        return int(std::count_if(connections_.begin(), connections_.end(),
                                 [&](const AgentControlHTTPHandler* c) { return c->credential() == group; }));
    }

    // A newcomer shows no credential yet: it counts among the clients without one. At their
    // share their own oldest idle connection goes for it; with every place taken, that of the
    // credential holding the most. False when none can go: the newcomer is the one to go.
    bool placeNewcomer()
    {
        catchUp(nullptr);
        const Group none;
        if (count(none) >= share_)
            return close(leastClaimed(none, nullptr));
        if (int(connections_.size()) < cap_)
            return true;
        return close(forRoom(none));
    }

    // The connection has just shown its credential: past its share, the credential's own
    // oldest idle connection goes; with none idle, this one.
    bool placeForCredential(AgentControlHTTPHandler& shown)
    {
        if (count(shown.credential()) <= share_)
            return true;
        catchUp(&shown);
        return close(leastClaimed(shown.credential(), &shown));
    }

    // Every place is taken: the connection of whoever holds the most that has the least claim
    // to its place; among groups of one size the newcomer's own first, then the one whose
    // connection has been idle the longest. Groups with every connection busy give none.
    AgentControlHTTPHandler* forRoom(const Group& newcomer)
    {
        QHash<QByteArray, int> held;
        for (const AgentControlHTTPHandler* connection : connections_)
            if (connection->credential())
                ++held[*connection->credential()];
        struct Candidate {
            int size;
            bool own;
            AgentControlHTTPHandler* connection;
        };
        std::vector<Candidate> candidates;
        if (AgentControlHTTPHandler* own = leastClaimed(newcomer, nullptr))
            candidates.push_back({count(newcomer), true, own});
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            if (Group(it.key()) == newcomer)
                continue;
            if (AgentControlHTTPHandler* connection = leastClaimed(it.key(), nullptr))
                candidates.push_back({it.value(), false, connection});
        }
        const auto first = std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.size != b.size)
                return a.size > b.size;
            if (a.own != b.own)
                return a.own;
            return a.connection->idleSince() < b.connection->idleSince();
        });
        return first == candidates.end() ? nullptr : first->connection;
    }

    // The group's connection with the least claim to its place, oldest first among equals:
    // one refused or closing after its answer; then, of a credential, the one idle the
    // longest, and without one, the oldest that has shown nothing yet. Never `except`; none
    // when every one of them is busy.
    AgentControlHTTPHandler* leastClaimed(const Group& group, const AgentControlHTTPHandler* except) const
    {
        AgentControlHTTPHandler* chosen = nullptr;
        for (AgentControlHTTPHandler* connection : connections_) {
            if (connection == except || connection->credential() != group)
                continue;
            const Claim claim = connection->claim();
            if (claim == Claim::Refused)
                return connection;
            if (claim == Claim::Busy)
                continue;
            if (!chosen || (claim == Claim::Idle && connection->idleSince() < chosen->idleSince()))
                chosen = connection;
        }
        return chosen;
    }

    // Closes the chosen connection; false when there is none.
    static bool close(AgentControlHTTPHandler* chosen)
    {
        if (!chosen)
            return false;
        // One that never proved itself leaves nothing for the kernel to wait out.
        if (chosen->claim() == Claim::Unproven)
            chosen->resetAndClose(); // closed() takes it out
        else
            chosen->abort();
        return true;
    }

    // Reads what the clients of the connections that may be chosen have sent by now, so that
    // a client whose request is already on its way is not closed for having been read late.
    // Catching up may answer or close a connection, which changes the list: nothing here
    // iterates it meanwhile. One poll tells which have sent anything since; only those are read.
    void catchUp(const AgentControlHTTPHandler* except)
    {
        QList<QPointer<AgentControlHTTPHandler>> idle;
        std::vector<pollfd> polled;
        for (AgentControlHTTPHandler* connection : connections_) {
            if (connection == except)
                continue;
            const Claim claim = connection->claim();
            if (claim != Claim::Unproven && claim != Claim::Idle)
                continue;
            idle.append(connection);
            polled.push_back(pollfd{connection->socketDescriptor(), POLLIN, 0});
        }
        if (polled.empty() || ::poll(polled.data(), nfds_t(polled.size()), 0) <= 0)
            return;
        for (qsizetype i = 0; i < idle.size(); ++i) {
            if ((polled[size_t(i)].revents & POLLIN) != 0 && isOpen(idle[i]))
                idle[i]->catchUp();
        }
    }

    bool isOpen(const QPointer<AgentControlHTTPHandler>& connection) const
    {
        return connection && std::find(connections_.begin(), connections_.end(), connection.data()) != connections_.end();
    }

    std::shared_ptr<AgentControlHTTPRequestHandler> handler_;
    AgentControlLimits limits_;
    TracingService& tracing_;
    int listenFd_ = -1;
    int spareFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // The places and each credential's share of them, from the limits and the descriptors left.
    int cap_ = 0;
    int share_ = 0;
    // In the order they were accepted.
    std::vector<AgentControlHTTPHandler*> connections_;
};

AgentControlHTTPServer::AgentControlHTTPServer(std::shared_ptr<AgentControlHTTPRequestHandler> handler,
                                               AgentControlLimits limits, TracingService& tracing)
    : handler_(std::move(handler))
    , limits_(limits)
    , tracing_(tracing)
{
}

AgentControlHTTPServer::~AgentControlHTTPServer()
{
    stop();
}

quint16 AgentControlHTTPServer::start()
{
    if (port_ != 0)
        return port_;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("AgentControlHTTP"));
    thread->start();
    auto* listener = new Listener(handler_, limits_, tracing_);
    listener->moveToThread(thread);
    QString error;
    quint16 port = 0;
    // Blocks for the bind only; runs no event loop here.
    QMetaObject::invokeMethod(listener, [&] { port = listener->listen(error); }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
        throw std::runtime_error(error.toStdString());
    }
    thread_ = thread;
    listener_ = listener;
    port_ = port;
    return port_;
}

void AgentControlHTTPServer::stop()
{
    if (!thread_)
        return;
    Listener* listener = listener_;
    QMetaObject::invokeMethod(
        listener,
        [listener] {
            listener->shutDown();
            delete listener;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    listener_ = nullptr;
    port_ = 0;
}

} // namespace zenquil
