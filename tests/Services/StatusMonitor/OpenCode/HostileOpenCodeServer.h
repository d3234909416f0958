#pragma once

#include "LoopbackHttpServer.h"

#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace zenquil::testing {

// The seeds a hostile test runs, 1 to count; ZENQUIL_HOSTILE_SEED replays one printed seed.
inline std::vector<unsigned> hostileSeeds(unsigned count)
{
    if (const char* one = std::getenv("ZENQUIL_HOSTILE_SEED"))
        return {unsigned(std::strtoul(one, nullptr, 10))};
    std::vector<unsigned> seeds;
    for (unsigned seed = 1; seed <= count; ++seed)
        seeds.push_back(seed);
    return seeds;
}

// A pane's OpenCode server that, while hostile, answers each request in a way picked from a
// seed (or from a script), and answers as OpenCode does once it is normal again.
class HostileOpenCodeServer {
public:
    enum class Behaviour {
        Normal,
        // Announces more than it sends, sends all but 1,000 bytes, then one byte a tick: never
        // idle, never done.
        Drip,
        // Part of the answer, then nothing.
        Stall,
        // One-byte chunks for ever.
        EndlessChunks,
        // One-byte chunks, each with a 4,000-byte extension, for ever and as fast as read.
        Extensions,
        // Interim heads for ever, as fast as read.
        InterimHeads,
        // A body of zeros just under the cap it is given.
        BigBody,
        // A whole keep-alive answer, then the connection closed without a word.
        SilentClose,
        // Events of about 1 MiB and 520,000 values for ever; other requests answered.
        WideEvents,
        // Updates of the session for ever, as fast as read; other requests answered.
        EndlessUpdates,
    };
    static constexpr int kBehaviours = 10;

    static const char* name(Behaviour behaviour)
    {
        static const char* names[] = {"normal",         "drip",       "stall",         "endless chunks",
                                      "extensions",     "interim heads", "big body",   "silent close",
                                      "wide events",    "endless updates"};
        return names[int(behaviour)];
    }

    // record: the bound session's record; bigBodyBytes: how large a big body is.
    HostileOpenCodeServer(QByteArray id, QByteArray record, unsigned seed, qint64 bigBodyBytes)
        : id_(std::move(id))
        , record_(std::move(record))
        , random_(seed)
        , bigBodyBytes_(bigBodyBytes)
        , server_([this](const LoopbackHttpServer::Request& request, QTcpSocket& socket) { answer(request, socket); })
    {
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
        ticker_.start(5);
    }

    int port() const { return server_.port(); }
    // Normal again: a hostile event stream is closed, as a server would on restart (a stream
    // has no deadline, only its idle time-out and caps); hostile answers to requests go on,
    // for the client's deadline to end them.
    void setHostile(bool hostile)
    {
        hostile_ = hostile;
        if (hostile)
            return;
        for (const QPointer<QTcpSocket>& socket : hostileStreams_)
            if (socket)
                socket->abort();
        hostileStreams_.clear();
    }
    // Behaviours taken in turn instead of from the seed; empty: the seed picks.
    void setScript(std::vector<Behaviour> script) { script_ = std::move(script); }

    // What came, for the test's checks.
    int requests() const { return int(server_.requests.size()); }
    int requestsFor(const QByteArray& target) const
    {
        int count = 0;
        for (const LoopbackHttpServer::Request& request : server_.requests)
            count += request.target == target ? 1 : 0;
        return count;
    }
    // Connections the server still holds open.
    int openConnections() const
    {
        int count = 0;
        for (const QPointer<QTcpSocket>& socket : sockets_)
            count += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return count;
    }
    // Connections the server keeps read bytes for: what a bench of the client must not count.
    int bufferedConnections() const { return server_.bufferedConnections(); }
    QList<Behaviour> behaviours;
    // Drops what came so far: the record grows with every request, and a bench measuring
    // what the client holds must not count it.
    void forgetRequests()
    {
        server_.requests.clear();
        behaviours.clear();
    }

private:
    struct Writer {
        QPointer<QTcpSocket> socket;
        std::function<QByteArray()> next;
    };

    Behaviour pick()
    {
        if (!hostile_)
            return Behaviour::Normal;
        if (!script_.empty())
            return script_[std::size_t(behaviours.size()) % script_.size()];
        return Behaviour(std::uniform_int_distribution<int>(0, kBehaviours - 1)(random_));
    }

    QByteArray normalBody(const QByteArray& target, bool& isEvents) const
    {
        isEvents = target == "/event";
        if (target == "/global/health")
            return R"({"healthy":true,"version":"1.19.5"})";
        if (target == "/session")
            return "[" + record_ + "]";
        if (target == "/session/" + id_)
            return record_;
        return {};
    }

    void answer(const LoopbackHttpServer::Request& request, QTcpSocket& socket)
    {
        if (!sockets_.contains(&socket))
            sockets_ << &socket;
        const Behaviour behaviour = pick();
        behaviours << behaviour;
        bool isEvents = false;
        const QByteArray body = normalBody(request.target, isEvents);
        if (isEvents && behaviour != Behaviour::Normal)
            hostileStreams_ << &socket;
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const auto endless = [this, &socket](QByteArray piece) { writers_.push_back({&socket, [piece] { return piece; }}); };
        switch (behaviour) {
        case Behaviour::Normal:
        case Behaviour::SilentClose:
            if (isEvents) {
                socket.write(ok + "Content-Type: text/event-stream\r\n\r\n");
                const QByteArray updated = "event: session.updated\ndata: {\"type\":\"session.updated\",\"properties\":{\"info\":{\"id\":\"" + id_ + "\"}}}\n\n";
                writers_.push_back({&socket, [updated, count = 0]() mutable {
                                        return ++count % 10 == 0 ? updated : QByteArray("event: server.heartbeat\ndata: {}\n\n");
                                    }});
            } else if (body.isEmpty()) {
                socket.write(LoopbackHttpServer::response(404, "{}"));
            } else {
                socket.write(LoopbackHttpServer::response(200, body));
            }
            if (behaviour == Behaviour::SilentClose) {
                socket.flush();
                socket.disconnectFromHost();
            }
            break;
        case Behaviour::WideEvents:
        case Behaviour::EndlessUpdates:
            if (!isEvents) {
                socket.write(body.isEmpty() ? LoopbackHttpServer::response(404, "{}")
                                            : LoopbackHttpServer::response(200, body));
                break;
            }
            socket.write(ok + "Content-Type: text/event-stream\r\n\r\n");
            if (behaviour == Behaviour::WideEvents) {
                QByteArray zeros = QByteArray("0,").repeated(520000);
                zeros.chop(1);
                endless("event: message.part.updated\ndata: {\"type\":\"message.part.updated\",\"properties\":{\"v\":[" +
                        zeros + "]}}\n\n");
            } else {
                endless(("event: session.updated\ndata: {\"type\":\"session.updated\",\"properties\":{\"info\":{\"id\":\"" +
                         id_ + "\"}}}\n\n")
                            .repeated(400));
            }
            break;
        case Behaviour::Drip: {
            // All but the last 1,000 bytes at once, then one byte a tick.
            const qint64 length = std::max<qint64>(bigBodyBytes_, body.size() + 100000);
            socket.write(ok + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n" + body);
            auto fast = std::make_shared<qint64>(length - body.size() - 1000);
            writers_.push_back({&socket, [fast]() -> QByteArray {
                                    if (*fast <= 0)
                                        return " ";
                                    const qint64 size = std::min<qint64>(*fast, 64 * 1024);
                                    *fast -= size;
                                    return QByteArray(size, ' ');
                                }});
            break;
        }
        case Behaviour::Stall:
            socket.write(ok + "Content-Length: 100\r\n\r\n{\"id\"");
            break;
        case Behaviour::EndlessChunks:
            socket.write(ok + "Transfer-Encoding: chunked\r\n\r\n");
            endless("1\r\n \r\n");
            break;
        case Behaviour::Extensions:
            socket.write(ok + "Transfer-Encoding: chunked\r\n\r\n");
            endless(("1;" + QByteArray(4000, 'e') + "\r\n \r\n").repeated(10));
            break;
        case Behaviour::InterimHeads: {
            QByteArray heads;
            for (int i = 0; i < 2000; ++i)
                heads += "HTTP/1.1 102 Processing\r\n\r\n";
            endless(heads);
            break;
        }
        case Behaviour::BigBody: {
            socket.write(ok + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(bigBodyBytes_) +
                         "\r\n\r\n[");
            auto left = std::make_shared<qint64>(bigBodyBytes_ - 2);
            writers_.push_back({&socket, [left]() -> QByteArray {
                                    if (*left <= 0)
                                        return {};
                                    const qint64 size = std::min<qint64>(*left, 64 * 1024);
                                    QByteArray piece;
                                    piece.reserve(size + 1);
                                    for (qint64 i = 0; i < size; ++i)
                                        piece += (i % 2 == 0) ? '0' : ',';
                                    *left -= size;
                                    if (*left <= 0) {
                                        if (piece.endsWith(','))
                                            piece.back() = '0';
                                        piece += ']';
                                    }
                                    return piece;
                                }});
            break;
        }
        }
    }

    void tick()
    {
        for (Writer& writer : writers_) {
            while (writer.socket && writer.socket->state() == QAbstractSocket::ConnectedState &&
                   writer.socket->bytesToWrite() < 256 * 1024) {
                const QByteArray piece = writer.next();
                if (piece.isEmpty()) {
                    writer.socket = nullptr;
                    break;
                }
                writer.socket->write(piece);
                // A trickle: one small piece a tick; large pieces as fast as they are read.
                if (piece.size() < 32 * 1024)
                    break;
            }
        }
        std::erase_if(writers_, [](const Writer& writer) { return !writer.socket; });
        sockets_.removeIf([](const QPointer<QTcpSocket>& socket) { return !socket; });
    }

    QByteArray id_;
    QByteArray record_;
    std::mt19937 random_;
    qint64 bigBodyBytes_;
    bool hostile_ = false;
    std::vector<Behaviour> script_;
    LoopbackHttpServer server_;
    QTimer ticker_;
    std::vector<Writer> writers_;
    QList<QPointer<QTcpSocket>> sockets_;
    QList<QPointer<QTcpSocket>> hostileStreams_;
};

} // namespace zenquil::testing
