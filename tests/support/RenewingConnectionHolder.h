#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace zenquil::testing {

// A local client that holds connections to a loopback port on a thread of its own and opens a
// new one for each that the server closes, at once up to `renewalsPerSecond` (unbounded when 0).
// Each connection sends its bytes once connected and, if told to, again after every answer; a
// kind may renew its connections itself, after a while or as soon as they stand. It stops when
// destroyed, and by itself after `lifetime` or kMaxRenewals whatever the test does, with every
// connection closed.
class RenewingConnectionHolder {
public:
    static constexpr long kMaxRenewals = 1000000;
    static constexpr long kRenewalsPerSecond = 1000;
    static constexpr size_t kOpensPerTurn = 8;

    struct Kind {
        int count = 0;
        QByteArray sent;
        bool sendsAfterEachAnswer = false;
        // Resets and renews each connection this long after it stood and sent; never when zero.
        std::chrono::milliseconds renewEvery{0};
        // Resets and renews each connection as soon as it stands and has sent its bytes.
        bool renewsOnceConnected = false;
    };

    RenewingConnectionHolder(quint16 port, QList<Kind> kinds,
                             std::chrono::milliseconds lifetime = std::chrono::seconds(120),
                             long renewalsPerSecond = kRenewalsPerSecond)
        : port_(port)
        , renewalsPerSecond_(renewalsPerSecond)
    {
        for (const Kind& kind : kinds)
            for (int i = 0; i < kind.count; ++i)
                connections_.push_back(Connection{kind, -1, false});
        thread_ = std::thread([this, lifetime] { run(lifetime); });
    }
    ~RenewingConnectionHolder()
    {
        stop_ = true;
        thread_.join();
    }
    RenewingConnectionHolder(const RenewingConnectionHolder&) = delete;
    RenewingConnectionHolder& operator=(const RenewingConnectionHolder&) = delete;

    // Every connection has sent its bytes at least once.
    bool holdsAll() const { return firstSends_.load() >= int(connections_.size()); }
    // Connections opened after the server closed one.
    long renewals() const { return renewals_.load(); }

private:
    struct Connection {
        Kind kind;
        int fd;
        bool connected;
        std::chrono::steady_clock::time_point sentAt{};
    };

    void open(Connection& connection)
    {
        connection.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connection.connected = false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connection.fd >= 0)
            (void)::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        else
            waiting_.push_back(&connection); // out of descriptors: tried again later
    }

    // With a reset rather than an orderly close, as a client in a hurry does: no connection is
    // left waiting out its close on either side, so the renewals use up no local ports.
    static void closeAtOnce(int fd)
    {
        const linger reset{1, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }

    // Closes the connection and queues its renewal; openDue() opens it when the pace allows.
    // Nothing here waits: a connection that stands meanwhile still sends its bytes at once, or
    // a server that closes the oldest silent connection first would never see them.
    void renew(Connection& connection)
    {
        if (connection.fd >= 0)
            closeAtOnce(connection.fd);
        connection.fd = -1;
        connection.connected = false;
        waiting_.push_back(&connection);
    }

    // Past renewalsPerSecond since the start renewals wait, oldest first, so that the machine
    // the tests share is not spent on the renewals alone.
    void openDue()
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        const long allowed = elapsed.count() * renewalsPerSecond_ / 1000 + 100;
        // A few a turn, each at most once: every one opened gets to send at the next poll, even
        // after the thread was kept from running a while, instead of a burst the server may
        // have to make room for among its own members. One that found no descriptor waits.
        size_t due = std::min(waiting_.size(), kOpensPerTurn);
        for (; due > 0 && (renewalsPerSecond_ == 0 || renewals_.load() < allowed); --due) {
            Connection* next = waiting_.front();
            waiting_.pop_front();
            ++renewals_;
            open(*next);
        }
    }

    static void send(const Connection& connection)
    {
        (void)::send(connection.fd, connection.kind.sent.constData(), size_t(connection.kind.sent.size()),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void run(std::chrono::milliseconds lifetime)
    {
        started_ = std::chrono::steady_clock::now();
        const auto end = started_ + lifetime;
        std::vector<bool> sentOnce(connections_.size(), false);
        for (Connection& connection : connections_)
            open(connection);
        std::vector<pollfd> polled(connections_.size());
        char buffer[65536];
        while (!stop_ && std::chrono::steady_clock::now() < end && renewals_.load() < kMaxRenewals) {
            openDue();
            // A connection waiting for its renewal has no descriptor: poll skips it.
            for (size_t i = 0; i < connections_.size(); ++i)
                polled[i] = pollfd{connections_[i].fd, short(connections_[i].connected ? POLLIN : POLLOUT), 0};
            const int ready = ::poll(polled.data(), nfds_t(polled.size()), waiting_.empty() ? 20 : 1);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < connections_.size(); ++i) {
                Connection& connection = connections_[i];
                if (connection.fd < 0)
                    continue;
                if (connection.connected && connection.kind.renewEvery.count() > 0
                    && now - connection.sentAt >= connection.kind.renewEvery) {
                    renew(connection);
                    continue;
                }
                const short events = ready > 0 ? polled[i].revents : short(0);
                if (events == 0)
                    continue;
                if (!connection.connected) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    if ((events & (POLLERR | POLLHUP)) != 0
                        || ::getsockopt(connection.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                        renew(connection);
                        continue;
                    }
                    connection.connected = true;
                    connection.sentAt = std::chrono::steady_clock::now();
                    send(connection);
                    if (!sentOnce[i]) {
                        sentOnce[i] = true;
                        ++firstSends_;
                    }
                    if (connection.kind.renewsOnceConnected)
                        renew(connection);
                    continue;
                }
                const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    renew(connection);
                    continue;
                }
                if (got > 0 && connection.kind.sendsAfterEachAnswer)
                    send(connection);
            }
        }
        for (Connection& connection : connections_) {
            if (connection.fd >= 0)
                closeAtOnce(connection.fd);
        }
    }

    const quint16 port_;
    const long renewalsPerSecond_;
    std::vector<Connection> connections_;
    // Closed connections in the order they wait to be opened again; only the thread uses it.
    std::deque<Connection*> waiting_;
    std::atomic<bool> stop_{false};
    std::atomic<int> firstSends_{0};
    std::atomic<long> renewals_{0};
    std::chrono::steady_clock::time_point started_;
    std::thread thread_;
};

} // namespace zenquil::testing
