/*
 * Sends HTTP/1.1 requests over plain TCP sockets and parses each answer piece by piece as its
 * bytes arrive. request() gets a connection from takeConnection(), attaches an Exchange to it,
 * writes the request and then sleeps on the exchange's Wake while socket signals feed the parser.
 * Whatever ends an answer, be it its last byte, an error, a cancel or closeAll(), goes through
 * Exchange::finish(), which wakes the coroutine. The connection then returns to idle_ through
 * giveBack() or leaves the lists through drop(). The shared state has no locks and relies on the
 * signals and posted calls running on the client's thread.
 */
#include "ZenquilMCPBridgeCore/LoopbackHTTPClient.h"

#include "Support/Async.h"
#include "Support/TimerMilliseconds.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace zenquil {

namespace {

// Caps the heads of an answer and, counted separately, its trailer fields.
constexpr qsizetype maximumHeadBytes = LoopbackHTTPClient::kMaxHeadBytes;
// A chunk's size line: sixteen hex digits and room for extensions.
constexpr qsizetype maximumChunkLineBytes = 4096;

QString closedBeforeAnswering()
{
    return QStringLiteral("The server closed the connection before answering.");
}

// Wakes one waiting coroutine on a later turn of the loop, never inside the signal that
// reported the news: the coroutine may then drop the socket that sent it.
struct Wake {
    ResumeSlot slot;
    // Set at once, while the resume is only posted. Waiters test it before suspending, so news
    // that came before the wait is not lost.
    bool ready = false;

    static void post(const std::shared_ptr<Wake>& wake, QObject* context)
    {
        wake->ready = true;
        // The posted call shares ownership of the Wake, because the coroutine may have moved on by
        // the time it runs.
        postTo(context, [wake] { wake->slot.resume(); });
    }
};

} // namespace

std::optional<QByteArray> LoopbackHTTPClient::Head::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

struct LoopbackHTTPClient::Connection {
    QTcpSocket* socket = nullptr;
    // The answer being read, while one is.
    std::shared_ptr<Exchange> exchange;
    // While idle: drops the connection when the server closes it or sends anything.
    QList<QMetaObject::Connection> idleWatch;

    ~Connection()
    {
        // The watches go first: abort() makes a connected socket emit disconnected, which would
        // otherwise run the idle handler for a connection already being destroyed.
        for (const QMetaObject::Connection& watch : idleWatch)
            QObject::disconnect(watch);
        if (socket) {
            socket->abort();
            // Deleted later because this destructor may run below one of the socket's own signals.
            socket->deleteLater();
        }
    }
};

// One answer being read.
struct LoopbackHTTPClient::Exchange {
    // A chunked answer circles through Chunk, ChunkData and ChunkEnd until a size of 0 leads to
    // Trailers. Length counts a known size down, and UntilClose ends with the connection or the
    // body handler. An interim head leaves the stage at Head.
    enum class Stage { Head, Chunk, ChunkData, ChunkEnd, Trailers, Length, UntilClose, Done };

    Handlers handlers;
    Stage stage = Stage::Head;
    QByteArray buffer;
    // Where the unread part of the buffer starts: what a read's frames consume is dropped
    // once, at the end of the read, never frame by frame (tiny frames would move the rest
    // of the slice once each).
    qsizetype start = 0;
    // The most bytes one read moved to the buffer's front.
    qint64 peakMoved = 0;
    // Body bytes still due: of the current chunk in ChunkData, of the whole body in Length.
    qint64 remaining = 0;
    // Bytes of trailer fields so far.
    qsizetype trailerBytes = 0;
    // Bytes of the interim heads so far: they count towards the head's cap.
    qsizetype interimHeadBytes = 0;
    // Bytes of the answer after its head, framing included, and their cap (zero: none).
    qint64 answerBytes = 0;
    qint64 maximumAnswerBytes = 0;
    // Some byte of the answer came.
    bool received = false;
    // Set by the final head only; interim heads leave it false.
    bool headSeen = false;
    bool keepAlive = true;
    // The connection closed while the reader held the answer back.
    bool endWaiting = false;
    // Still absent after finish() when the answer is complete or a handler ended it early.
    std::optional<QString> failure;
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();

    void finish(QObject* context, std::optional<QString> error = std::nullopt)
    {
        // Only the first call counts, so a close or cancel that arrives after the result cannot
        // replace it.
        if (stage == Stage::Done)
            return;
        stage = Stage::Done;
        failure = std::move(error);
        if (failure)
            keepAlive = false;
        Wake::post(wake, context);
    }

    // Drops what has been read; false when the answer passed its cap (and has failed).
    bool consume(QObject* context, qsizetype count)
    {
        start += count;
        if (!headSeen)
            return true;
        answerBytes += count;
        // With a cap of 100, byte 100 still passes and byte 101 fails the answer. Body bytes are
        // counted after their delivery, so the handler may already have seen the piece that
        // crosses the cap.
        if (maximumAnswerBytes > 0 && answerBytes > maximumAnswerBytes) {
            finish(context, LoopbackHTTPClient::answerTooLargeMessage());
            return false;
        }
        return true;
    }

    // Hands on what can be handed on; false when the body handler ended the answer.
    bool deliver(QByteArrayView bytes)
    {
        // Without a body handler the bytes are dropped, but the caller still counts them.
        if (bytes.isEmpty() || !handlers.body)
            return true;
        if (handlers.body(bytes))
            return true;
        // The rest of the body may still be on its way, and the next request on this connection
        // would read it as its own answer.
        keepAlive = false;
        return false;
    }

    qsizetype unread() const { return buffer.size() - start; }

    // Parses all it can, then moves the unread tail to the front once. If 65000 of 65536 bytes
    // were consumed, 536 are moved. The views given to the body handler point into the buffer, so
    // it must stay unchanged until read() returns.
    void feed(QObject* context)
    {
        read(context);
        const qint64 moved = start > 0 ? unread() : 0;
        buffer.remove(0, start);
        start = 0;
        peakMoved = std::max(peakMoved, moved);
    }

    void read(QObject* context)
    {
        // Each pass either consumes something and goes on to the next stage or returns to wait for
        // more bytes.
        for (;;) {
            switch (stage) {
            case Stage::Done:
                return;
            case Stage::Head: {
                const qsizetype found = buffer.indexOf("\r\n\r\n", start);
                // From here on the position counts from start, not from the front of the buffer;
                // -1 still means not found.
                const qsizetype end = found < 0 ? found : found - start;
                if (end < 0) {
                    // Reaching the cap must already fail here. A read tops the buffer up to one
                    // slice, which equals the cap, so a full buffer without a blank line could
                    // take no further byte and would never get on.
                    if (interimHeadBytes + unread() >= maximumHeadBytes)
                        finish(context, QStringLiteral("The server's answer head is too large."));
                    return;
                }
                if (interimHeadBytes + end > maximumHeadBytes) {
                    finish(context, QStringLiteral("The server's answer head is too large."));
                    return;
                }
                const std::optional<bool> read = readHead(buffer.mid(start, end));
                if (!read) {
                    finish(context, QStringLiteral("The server's answer could not be read."));
                    return;
                }
                // The 4 skips the blank line's "\r\n\r\n". The head moves start directly instead
                // of through consume(), which keeps it out of answerBytes.
                start += end + 4;
                if (!headSeen)
                    interimHeadBytes += end + 4;
                // Ending the answer from the head handler is no failure: request() returns
                // normally, but the unread body rules out reusing the connection.
                if (!*read) {
                    keepAlive = false;
                    finish(context);
                    return;
                }
                continue;
            }
            case Stage::Chunk: {
                const qsizetype found = buffer.indexOf("\r\n", start);
                const qsizetype end = found < 0 ? found : found - start;
                // While the line's end has not come, all unread bytes belong to the line and are
                // measured against its cap.
                if (end < 0 ? unread() > maximumChunkLineBytes : end > maximumChunkLineBytes) {
                    finish(context, QStringLiteral("The server's answer could not be read."));
                    return;
                }
                if (end < 0)
                    return;
                QByteArrayView size = QByteArrayView(buffer).sliced(start, end);
                if (const qsizetype extension = size.indexOf(';'); extension >= 0)
                    size.truncate(extension);
                bool ok = false;
                // The size is hexadecimal: "1a;name=value" is cut to "1a" and gives 26.
                remaining = size.trimmed().toLongLong(&ok, 16);
                if (!consume(context, end + 2))
                    return;
                // A signed size such as "-5" parses, so the sign needs its own test; a size too
                // large for 64 bits leaves ok false.
                if (!ok || remaining < 0) {
                    finish(context, QStringLiteral("The server's answer could not be read."));
                    return;
                }
                stage = remaining == 0 ? Stage::Trailers : Stage::ChunkData;
                continue;
            }
            case Stage::ChunkData:
            case Stage::Length: {
                // Takes what is there, up to the end of the chunk or body. With 100000 bytes
                // remaining and 65536 unread, 65536 are handed on and 34464 stay due.
                const qsizetype count = qsizetype(std::min<qint64>(remaining, unread()));
                if (!deliver(QByteArrayView(buffer).sliced(start, count))) {
                    finish(context);
                    return;
                }
                // What the handler set off may have ended the request meanwhile.
                if (stage == Stage::Done)
                    return;
                if (!consume(context, count))
                    return;
                remaining -= count;
                // A body of length zero passes this in the same run as its head, so it finishes
                // without waiting for another read.
                if (remaining > 0)
                    return;
                if (stage == Stage::Length) {
                    finish(context);
                    return;
                }
                stage = Stage::ChunkEnd;
                continue;
            }
            case Stage::ChunkEnd:
                // The line break after a chunk's data may be split between two reads.
                if (unread() < 2)
                    return;
                if (!QByteArrayView(buffer).sliced(start).startsWith("\r\n")) {
                    finish(context, QStringLiteral("The server's answer could not be read."));
                    return;
                }
                if (!consume(context, 2))
                    return;
                stage = Stage::Chunk;
                continue;
            case Stage::Trailers: {
                const qsizetype found = buffer.indexOf("\r\n", start);
                const qsizetype end = found < 0 ? found : found - start;
                // An unfinished line counts with all its unread bytes, so a trailer line that
                // never ends is stopped as well.
                if (trailerBytes + (end < 0 ? unread() : end) >= maximumHeadBytes) {
                    finish(context, QStringLiteral("The server's answer head is too large."));
                    return;
                }
                if (end < 0)
                    return;
                trailerBytes += end + 2;
                if (!consume(context, end + 2))
                    return;
                // An empty line closes the trailers; the next pass then sees Done and returns.
                if (end == 0)
                    finish(context);
                continue;
            }
            case Stage::UntilClose:
                // Hands on everything at once, since no length is known. Success is declared by
                // onEnd in request() when the connection closes.
                if (!deliver(QByteArrayView(buffer).sliced(start))) {
                    finish(context);
                    return;
                }
                // The handler may have ended the request, for instance through closeAll(); its
                // bytes are then no longer counted.
                if (stage != Stage::Done)
                    consume(context, unread());
                return;
            }
        }
    }

    // Absent when the head is not HTTP; false when the head handler ended the answer.
    std::optional<bool> readHead(const QByteArray& text)
    {
        // Splitting at '\n' leaves a '\r' at the end of the lines, which trimmed() takes off.
        const QList<QByteArray> lines = text.split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        // "HTTP/1.1 200 OK" splits into three parts, of which the first two are used; the reason
        // phrase may be missing.
        if (parts.size() < 2 || !parts[0].startsWith("HTTP/1."))
            return std::nullopt;
        bool ok = false;
        Head head;
        head.status = parts[1].toInt(&ok);
        if (!ok || head.status < 100 || head.status > 999)
            return std::nullopt;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or with nothing before it, are skipped rather than failing
            // the head.
            if (colon <= 0)
                continue;
            head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // An interim answer: the real one follows.
        if (head.status < 200)
            return true;
        headSeen = true;
        // An HTTP/1.0 answer never keeps its connection, whatever its Connection field says.
        keepAlive = parts[0] == "HTTP/1.1"
                    && !head.header("Connection").value_or(QByteArray()).toLower().contains("close");
        // Tested before Content-Length, so chunked framing wins when both fields are present.
        if (head.header("Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked")) {
            stage = Stage::Chunk;
        } else if (const std::optional<QByteArray> length = head.header("Content-Length")) {
            remaining = length->trimmed().toLongLong(&ok);
            if (!ok || remaining < 0)
                return std::nullopt;
            stage = Stage::Length;
        } else if (head.status == 204 || head.status == 304) {
            // These statuses carry no body. Without this branch they would fall through to
            // UntilClose and wait for a close that a kept connection may not send.
            remaining = 0;
            stage = Stage::Length;
        } else {
            // Only the close marks the end of such a body, so the connection cannot serve another
            // request.
            keepAlive = false;
            stage = Stage::UntilClose;
        }
        // Called last, with the stage already set: if the handler ends the exchange, Done is not
        // overwritten by a body stage.
        return !handlers.head || handlers.head(head);
    }
};

LoopbackHTTPClient::LoopbackHTTPClient(QString host, quint16 port)
    : host_(std::move(host))
    , port_(port)
{
}

LoopbackHTTPClient::~LoopbackHTTPClient()
{
    closeAll();
}

void LoopbackHTTPClient::closeAll()
{
    // Releasing the idle connections aborts their sockets through the destructor.
    idle_.clear();
    // busy_ does not change during this walk: finish() only posts the wake-up, and the coroutines
    // drop their connections on a later turn. Finishing before abort() makes this message the one
    // reported, as onEnd then finds the exchange done.
    for (const std::shared_ptr<Connection>& connection : busy_) {
        // Also an answer its reader holds back.
        if (connection->exchange)
            connection->exchange->finish(&context_, QStringLiteral("The connection was closed."));
        if (connection->socket)
            connection->socket->abort();
    }
}

void LoopbackHTTPClient::drop(const std::shared_ptr<Connection>& connection)
{
    // The socket goes with the last reference, which the calling coroutine may still hold.
    std::erase(busy_, connection);
    std::erase(idle_, connection);
}

void LoopbackHTTPClient::giveBack(const std::shared_ptr<Connection>& connection)
{
    std::erase(busy_, connection);
    // Bytes left in the socket belong to no request and would be read as the head of the next
    // answer. Such a connection is not kept and goes once the caller lets go of it.
    if (connection->socket->state() != QAbstractSocket::ConnectedState || connection->socket->bytesAvailable() > 0)
        return;
    // A strong pointer in a handler of the connection's own socket would form a cycle and keep
    // both alive.
    const std::weak_ptr<Connection> weak = connection;
    const auto forget = [this, weak] {
        // Later, never inside the socket's own signal.
        postTo(&context_, [this, weak] {
            // Looks in idle_ only, so a connection taken for a new request in the meantime stays
            // in busy_ untouched.
            if (const std::shared_ptr<Connection> gone = weak.lock())
                std::erase(idle_, gone);
        });
    };
    connection->idleWatch = {
        QObject::connect(connection->socket, &QTcpSocket::disconnected, &context_, forget),
        QObject::connect(connection->socket, &QTcpSocket::readyRead, &context_, forget),
    };
    idle_.push_back(connection);
}

// Returns a connected socket already listed in busy_, which the caller must hand to giveBack() or
// drop(). Idle connections are tried newest first, and stale ones found on the way are released.
// When connecting fails or is cancelled, the new connection is dropped before the throw.
QCoro::Task<std::shared_ptr<LoopbackHTTPClient::Connection>> LoopbackHTTPClient::takeConnection(CancelToken token,
                                                                                                bool fresh, bool* reused)
{
    *reused = false;
    while (!fresh && !idle_.empty()) {
        std::shared_ptr<Connection> connection = std::move(idle_.back());
        idle_.pop_back();
        // Left in place, these would treat the first bytes of the next answer as unexpected
        // traffic on an idle connection.
        for (const QMetaObject::Connection& watch : connection->idleWatch)
            QObject::disconnect(watch);
        connection->idleWatch.clear();
        // Checked again because the removal of a closed connection is only posted and may not have
        // run yet.
        if (connection->socket->state() == QAbstractSocket::ConnectedState && connection->socket->bytesAvailable() == 0) {
            busy_.push_back(connection);
            *reused = true;
            co_return connection;
        }
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = new QTcpSocket();
    connection->socket->setProxy(QNetworkProxy::NoProxy);
    // The socket reads no more from the system than one slice ahead of us.
    connection->socket->setReadBufferSize(kReadSliceBytes);
    // Listed before it connects, so that closeAll() can abort it and connectionCount() includes
    // it.
    busy_.push_back(connection);
    // Success, error and cancel all post this one wake-up; which of them it was is read from the
    // token and the socket state afterwards.
    auto wake = std::make_shared<Wake>();
    QObject* context = &context_;
    const QMetaObject::Connection connected = QObject::connect(
        connection->socket, &QTcpSocket::connected, &context_, [wake, context] { Wake::post(wake, context); });
    const QMetaObject::Connection failed = QObject::connect(
        connection->socket, &QTcpSocket::errorOccurred, &context_, [wake, context] { Wake::post(wake, context); });
    QPointer<QObject> guard(&context_);
    CancelRegistration registration(token, [wake, guard] {
        if (guard)
            Wake::post(wake, guard.data());
    });
    connection->socket->connectToHost(host_, port_);
    if (!wake->ready)
        co_await wake->slot.wait();
    QObject::disconnect(connected);
    QObject::disconnect(failed);
    // Tested before the socket state, so a cancel wins even if the connection was made at the same
    // moment.
    if (token.isCancelled()) {
        drop(connection);
        throw Cancelled();
    }
    if (connection->socket->state() != QAbstractSocket::ConnectedState) {
        const QString error = connection->socket->errorString();
        drop(connection);
        throw MCPTransportError::transport(error);
    }
    // Turns off Nagle's algorithm, so a small request is not held back until earlier data is
    // acknowledged.
    connection->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return connection;
}

void LoopbackHTTPClient::Flow::hold()
{
    // Holds are not counted: one release() undoes any number of hold() calls, and changed_ runs
    // only on a real change.
    if (held_)
        return;
    held_ = true;
    if (changed_)
        changed_();
}

void LoopbackHTTPClient::Flow::release()
{
    if (!held_)
        return;
    held_ = false;
    if (changed_)
        changed_();
}

qint64 LoopbackHTTPClient::heldBytes() const
{
    qint64 held = 0;
    for (const std::shared_ptr<Connection>& connection : busy_) {
        // Bytes wait in two places: in the socket's own buffer, and in the exchange when taken out
        // but not yet parsed.
        if (connection->socket)
            held += connection->socket->bytesAvailable();
        if (connection->exchange)
            held += connection->exchange->unread();
    }
    return held;
}

QString LoopbackHTTPClient::answerTooLargeMessage()
{
    return QStringLiteral("The server's answer is too large.");
}

QCoro::Task<void> LoopbackHTTPClient::request(QByteArray method, QByteArray target, Headers headers, QByteArray body,
                                              Handlers handlers, CancelToken token, Pacing pacing)
{
    token.throwIfCancelled();
    ++requestsInFlight_;
    // A guard object, because the coroutine can leave by return or by several throws and the count
    // must drop in each case.
    struct InFlight {
        int& count;
        ~InFlight() { --count; }
    } inFlight{requestsInFlight_};
    // Ends with the caller's token, the idle time-out or the deadline.
    CancelToken stop;
    CancelRegistration byCaller(token, [stop]() mutable { stop.cancel(); });
    // Tells a time-out from the caller's cancel, since both arrive through stop.
    const auto timedOut = std::make_shared<bool>(false);
    const auto startTimer = [&](std::chrono::milliseconds interval) {
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        timer->setInterval(TimerMilliseconds::of(interval));
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [timedOut, stop]() mutable {
            *timedOut = true;
            stop.cancel();
        });
        timer->start();
        return timer;
    };
    // Both timers start once, before the connection is sought, so connecting and a second attempt
    // count against them too.
    std::shared_ptr<QTimer> idle;
    if (pacing.idleTimeout.count() > 0)
        idle = startTimer(pacing.idleTimeout);
    std::shared_ptr<QTimer> deadline;
    if (pacing.deadline.count() > 0)
        deadline = startTimer(pacing.deadline);
    const auto failStopped = [&token, timedOut] {
        // Throws on either path. If the caller cancelled as well, the cancel is what gets
        // reported.
        if (*timedOut && !token.isCancelled())
            throw MCPTransportError::transport(QStringLiteral("The request timed out."));
        throw Cancelled();
    };

    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: " + host_.toUtf8() + ':' + QByteArray::number(port_)
                      + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    // The length is sent for an empty body too, as 0, and the body joins the same buffer so that
    // one write carries everything.
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // Sending these twice changes nothing on the server.
    const bool idempotent = method == "GET" || method == "HEAD";

    // At most two passes: the second asks for a fresh connection, so reused stays false and it
    // cannot repeat. A repeat needs that no byte was received, hence no handler has run yet.
    for (int attempt = 0;; ++attempt) {
        std::shared_ptr<Connection> connection;
        bool reused = false;
        try {
            connection = co_await takeConnection(stop, attempt > 0, &reused);
        } catch (const Cancelled&) {
            // Always throws, so the code below has a connection.
            failStopped();
        }

        auto exchange = std::make_shared<Exchange>();
        exchange->handlers = handlers;
        exchange->maximumAnswerBytes = pacing.answerBytes;
        connection->exchange = exchange;
        QObject* context = &context_;
        QTcpSocket* socket = connection->socket;
        const std::shared_ptr<Flow> flow = pacing.flow;
        // While the flow is held, bytes stay in the socket, whose buffer limit in turn makes the
        // server wait. With 1000 unfinished bytes in the exchange's buffer, the next read takes at
        // most 64536.
        const auto onData = [exchange, socket, context, idle, flow] {
            if (exchange->stage == Exchange::Stage::Done || (flow && flow->held()))
                return;
            if (idle)
                idle->start();
            // What is read and what waits for its end stay within one slice together.
            const QByteArray read = socket->read(std::max<qint64>(kReadSliceBytes - exchange->buffer.size(), 0));
            exchange->received = exchange->received || !read.isEmpty();
            exchange->buffer.append(read);
            exchange->feed(context);
        };
        // A remote close reports both an error and a disconnect, so this can run twice; the second
        // run finds the exchange done.
        const auto onEnd = [exchange, socket, context, onData, flow] {
            if (exchange->stage == Exchange::Stage::Done)
                return;
            // What the socket still holds is read once the reader lets go.
            if (flow && flow->held()) {
                exchange->endWaiting = true;
                return;
            }
            // A closed socket hands out what it still holds in slices, too.
            while (exchange->stage != Exchange::Stage::Done && socket->bytesAvailable() > 0 && !(flow && flow->held()))
                onData();
            if (exchange->stage == Exchange::Stage::Done)
                return;
            if (flow && flow->held()) {
                exchange->endWaiting = true;
                return;
            }
            // With no length announced, the end of the connection completes the answer instead of
            // failing it.
            if (exchange->stage == Exchange::Stage::UntilClose) {
                exchange->finish(context);
                return;
            }
            const bool closed = socket->error() == QAbstractSocket::RemoteHostClosedError
                                || socket->state() == QAbstractSocket::UnconnectedState;
            if (!exchange->headSeen)
                exchange->finish(context, closed ? closedBeforeAnswering() : socket->errorString());
            else
                exchange->finish(context, QStringLiteral("The server closed the connection before the answer was complete."));
        };
        const QList<QMetaObject::Connection> watches{
            QObject::connect(socket, &QTcpSocket::readyRead, &context_, onData),
            QObject::connect(socket, &QTcpSocket::disconnected, &context_, onEnd),
            QObject::connect(socket, &QTcpSocket::errorOccurred, &context_, onEnd),
        };
        if (flow) {
            const std::weak_ptr<Flow> weakFlow = flow;
            flow->changed_ = [exchange, socket, context, idle, weakFlow, onData, onEnd] {
                const std::shared_ptr<Flow> held = weakFlow.lock();
                if (held && held->held()) {
                    if (idle)
                        idle->stop();
                    return;
                }
                if (idle)
                    idle->start();
                // Later, never inside the reader that let go.
                postTo(context, [exchange, socket, onData, onEnd] {
                    // The socket goes with the connection once the answer is done.
                    if (exchange->stage == Exchange::Stage::Done)
                        return;
                    // Bytes that arrived during the hold raise no new readyRead, so they are
                    // fetched here. onEnd drains the socket itself before it judges the close.
                    if (exchange->endWaiting || socket->state() != QAbstractSocket::ConnectedState)
                        onEnd();
                    else if (socket->bytesAvailable() > 0)
                        onData();
                });
            };
        }
        QPointer<QObject> guard(&context_);
        bool cancelled = false;
        // The flag is captured by reference and must outlive the registration, so it is declared
        // before it. The text "cancelled" never reaches the caller, as failStopped() throws first.
        CancelRegistration registration(stop, [exchange, guard, &cancelled] {
            cancelled = true;
            if (guard)
                exchange->finish(guard.data(), QStringLiteral("cancelled"));
        });

        // A failed write is recorded through finish(), so it takes the same clean-up path as the
        // other endings.
        if (socket->write(text) != text.size() || !socket->flush())
            exchange->finish(context, socket->errorString());
        // Whatever came before the watches were in place.
        if (socket->bytesAvailable() > 0)
            onData();
        if (socket->state() != QAbstractSocket::ConnectedState)
            onEnd();
        if (!exchange->wake->ready)
            co_await exchange->wake->slot.wait();
        // A kept socket outlives this request; without this, one more set of handlers with its
        // exchange would stay attached after each use.
        for (const QMetaObject::Connection& watch : watches)
            QObject::disconnect(watch);
        // The callback holds the exchange and, through onData, the flow itself. Clearing it breaks
        // that cycle and keeps a later hold() or release() away from this socket.
        if (flow)
            flow->changed_ = nullptr;
        connection->exchange.reset();
        peakBytesMovedPerRead_ = std::max(peakBytesMovedPerRead_, exchange->peakMoved);

        // cancelled is tested on its own because a cancel that comes after the answer finished
        // leaves failure empty; the request still ends as cancelled below.
        if (exchange->keepAlive && !cancelled && !exchange->failure)
            giveBack(connection);
        else
            drop(connection);
        if (cancelled)
            failStopped();
        if (!exchange->failure)
            co_return;
        // A kept connection the server had closed without saying so: nothing of the answer
        // came, so the request never reached it; once more on a fresh one.
        if (reused && attempt == 0 && idempotent && !exchange->received)
            continue;
        throw MCPTransportError::transport(*exchange->failure);
    }
}

} // namespace zenquil
