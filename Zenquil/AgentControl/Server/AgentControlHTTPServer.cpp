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
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zenquil {

namespace {

// Room in the kernel's queue for connections that arrive between two turns of the loop: a full
// queue drops a SYN, and the client's kernel only tries again a second later.
constexpr int kListenBacklog = 1024;
// How long the kernel holds a connection that has sent nothing before handing it over anyway.
constexpr int kSilentDeferSeconds = 1;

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
        // Every client of ours speaks first. A connection that has sent nothing stays with the
        // kernel, off the accept queue, until its first bytes come or a second has passed:
        // openers that reset at once never reach the queue, however fast they come.
        (void)::setsockopt(listenFd_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &kSilentDeferSeconds, sizeof kSilentDeferSeconds);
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
        for (const Place& place : open) {
            if (!place.connection) {
                resetDescriptor(place.fd);
                continue;
            }
            place.connection->disconnect(this);
            place.connection->abort();
            delete place.connection;
        }
    }

private:
    using Claim = AgentControlHTTPHandler::Claim;
    using Group = std::optional<QByteArray>;
    using Clock = std::chrono::steady_clock;

    // A place: a connection with its socket and handler, or one taken in this turn that has
    // none yet. Openers faster than the loop take the places of each other's connections
    // before the turn ends; those cost an accept and a reset, no objects.
    struct Place {
        AgentControlHTTPHandler* connection = nullptr;
        int fd = -1;            // while it has no handler
        Clock::time_point since; // accepted, while it has no handler

        const Group& credential() const
        {
            static const Group none;
            return connection ? connection->credential() : none;
        }
        Claim claim() const { return connection ? connection->claim() : Claim::Unproven; }
        Clock::time_point idleSince() const { return connection ? connection->idleSince() : since; }
    };

    enum class Waiting { Nothing, Bytes, Gone };

    // What the client of an accepted descriptor has done so far, without reading anything.
    static Waiting waiting(int fd)
    {
        char first = 0;
        const ssize_t peeked = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0)
            return Waiting::Bytes;
        if (peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return Waiting::Gone;
        return Waiting::Nothing;
    }

    // Takes every connection the kernel holds, until accepting would block: each gets its
    // place (another goes for it when every place is taken) or is reset at once. Those still
    // holding a place at the end of the turn get their sockets and handlers.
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
                break; // EAGAIN: drained
            }
            // Openers that give up at once leave connections already reset or closed in the
            // queue: those cost a peek, not a place.
            const Waiting sent = waiting(fd);
            if (sent == Waiting::Gone) {
                ::close(fd);
                continue;
            }
            if (!placeNewcomer()) {
                resetDescriptor(fd);
                continue;
            }
            connections_.push_back(Place{nullptr, fd, Clock::now()});
            // What came with it may be a pane's request: read before anyone is chosen again.
            if (sent == Waiting::Bytes && !open(connections_.back()))
                connections_.pop_back();
        }
        openTaken();
    }

    // Gives every place taken in this turn its socket and handler; those whose clients are
    // gone meanwhile are dropped.
    void openTaken()
    {
        for (size_t i = 0; i < connections_.size();) {
            Place& place = connections_[i];
            if (place.connection) {
                ++i;
                continue;
            }
            if (waiting(place.fd) == Waiting::Gone) {
                ::close(place.fd);
                connections_.erase(connections_.begin() + qsizetype(i));
                continue;
            }
            // Opening emits nothing at once: the list stays as it is.
            if (!open(place)) {
                connections_.erase(connections_.begin() + qsizetype(i));
                continue;
            }
            ++i;
        }
    }

    // The place's socket and handler; false when the socket could not take the descriptor,
    // which is then reset: the caller takes the place out.
    bool open(Place& place)
    {
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(place.fd)) {
            delete socket;
            resetDescriptor(place.fd);
            return false;
        }
        auto* connection = new AgentControlHTTPHandler(socket, handler_, limits_, tracing_, this);
        place.connection = connection;
        place.fd = -1;
        connection->setCredentialCheck([this](AgentControlHTTPHandler& shown) { return placeForCredential(shown); });
        connect(connection, &AgentControlHTTPHandler::closed, this, [this, connection] {
            const auto found = std::find_if(connections_.begin(), connections_.end(),
                                            [&](const Place& place) { return place.connection == connection; });
            if (found == connections_.end())
                return;
            connections_.erase(found);
            connection->deleteLater();
        });
        return true;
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
                                 [&](const Place& place) { return place.credential() == group; }));
    }

    // A newcomer shows no credential yet: it counts among the clients without one. At their
    // share their own oldest idle connection goes for it; with every place taken, that of the
    // credential holding the most. False when none can go: the newcomer is the one to go.
    bool placeNewcomer()
    {
        const Group none;
        bool caughtUp = false;
        for (;;) {
            Place* chosen = nullptr;
            if (count(none) >= share_)
                chosen = leastClaimed(none, nullptr);
            else if (int(connections_.size()) < cap_)
                return true;
            else
                chosen = forRoom(none);
            if (!chosen)
                return false;
            if (chosen->connection && !caughtUp) {
                // A connection already open may have a request on its way: read what has come
                // before choosing again.
                catchUp(nullptr);
                caughtUp = true;
                continue;
            }
            if (!chosen->connection) {
                // Taken in this turn and not looked at since: if its client has sent something
                // meanwhile, it is read like any open connection before anyone is chosen.
                const Waiting sent = waiting(chosen->fd);
                if (sent == Waiting::Bytes) {
                    if (!open(*chosen))
                        erase(chosen);
                    caughtUp = false;
                    continue;
                }
                if (sent == Waiting::Gone) {
                    ::close(chosen->fd);
                    erase(chosen);
                    continue;
                }
            }
            close(chosen);
            return true;
        }
    }

    // The connection has just shown its credential: past its share, the credential's own
    // oldest idle connection goes; with none idle, this one.
    bool placeForCredential(AgentControlHTTPHandler& shown)
    {
        if (count(shown.credential()) <= share_)
            return true;
        catchUp(&shown);
        Place* chosen = leastClaimed(shown.credential(), &shown);
        if (!chosen)
            return false;
        close(chosen);
        return true;
    }

    // Every place is taken: the connection of whoever holds the most that has the least claim
    // to its place; among groups of one size the newcomer's own first, then the one whose
    // connection has been idle the longest. Groups with every connection busy give none.
    Place* forRoom(const Group& newcomer)
    {
        QHash<QByteArray, int> held;
        for (const Place& place : connections_)
            if (place.credential())
                ++held[*place.credential()];
        struct Candidate {
            int size;
            bool own;
            Place* place;
        };
        std::vector<Candidate> candidates;
        if (Place* own = leastClaimed(newcomer, nullptr))
            candidates.push_back({count(newcomer), true, own});
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            if (Group(it.key()) == newcomer)
                continue;
            if (Place* place = leastClaimed(it.key(), nullptr))
                candidates.push_back({it.value(), false, place});
        }
        const auto first = std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.size != b.size)
                return a.size > b.size;
            if (a.own != b.own)
                return a.own;
            return a.place->idleSince() < b.place->idleSince();
        });
        return first == candidates.end() ? nullptr : first->place;
    }

    // The group's connection with the least claim to its place, oldest first among equals:
    // one refused or closing after its answer; then, of a credential, the one idle the
    // longest, and without one, the oldest that has shown nothing yet. Never `except`; none
    // when every one of them is busy.
    Place* leastClaimed(const Group& group, const AgentControlHTTPHandler* except)
    {
        Place* chosen = nullptr;
        for (Place& place : connections_) {
            if ((except && place.connection == except) || place.credential() != group)
                continue;
            const Claim claim = place.claim();
            if (claim == Claim::Refused)
                return &place;
            if (claim == Claim::Busy)
                continue;
            if (!chosen || (claim == Claim::Idle && place.idleSince() < chosen->idleSince()))
                chosen = &place;
        }
        return chosen;
    }

    void erase(const Place* place) { connections_.erase(connections_.begin() + (place - connections_.data())); }

    // Closes the chosen connection.
    void close(Place* chosen)
    {
        if (!chosen->connection) {
            resetDescriptor(chosen->fd);
            erase(chosen);
            return;
        }
        // One that never proved itself leaves nothing for the kernel to wait out; closed()
        // takes it out of the list.
        if (chosen->connection->claim() == Claim::Unproven)
            chosen->connection->resetAndClose();
        else
            chosen->connection->abort();
    }

    // Reads what the clients of the connections that may be chosen have sent by now, so that
    // a client whose request is already on its way is not closed for having been read late.
    // Catching up may answer or close a connection, which changes the list: nothing here
    // iterates it meanwhile. One poll tells which have sent anything since; only those are read.
    void catchUp(const AgentControlHTTPHandler* except)
    {
        QList<QPointer<AgentControlHTTPHandler>> idle;
        std::vector<pollfd> polled;
        for (const Place& place : connections_) {
            AgentControlHTTPHandler* connection = place.connection;
            if (!connection || connection == except)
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
        return connection && std::any_of(connections_.begin(), connections_.end(), [&](const Place& place) {
                   return place.connection == connection.data();
               });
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
    std::vector<Place> connections_;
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
