#include "AgentControl/Server/AgentControlHTTPHandler.h"

#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "AgentControl/Server/HTTPResponseRace.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zenquil {

namespace {

// Qt stops reading from the kernel once this much is buffered while a request is answered,
// so a client that pipelines without end is held back by TCP instead of our memory.
constexpr qint64 kSocketReadBuffer = 65536;

// How long the head of a request's answer waits to go out with the answer.
constexpr int kDeferredHeadMs = 10;

void armTimer(QTimer& timer, std::chrono::milliseconds timeout)
{
    timer.start(int(std::clamp<qint64>(timeout.count(), 0, 2147483647)));
}

const QString kTooLargeText = QStringLiteral("Response exceeds the configured limit");

void recordResult(TracingService& tracing, const QString& name, const QString& result)
{
    tracing.record(name, SpanAttributes{{QStringLiteral("result"), result}});
}

MCPHTTPResponse bodyTooLargeAnswer()
{
    return MCPHTTPResponse::withError(
        413, MCPError::invalidRequest(QStringLiteral("Request body exceeds the configured limit")));
}

// The answer tells the client that the connection ends with it.
void announceClose(MCPHTTPResponse::Headers& headers)
{
    headers.removeIf([](const auto& entry) { return entry.key().compare(u"Connection", Qt::CaseInsensitive) == 0; });
    headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));
}

} // namespace

AgentControlHTTPHandler::AgentControlHTTPHandler(QTcpSocket* socket,
                                                 std::shared_ptr<AgentControlHTTPRequestHandler> application,
                                                 AgentControlLimits limits, TracingService& tracing, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , application_(std::move(application))
    , limits_(limits)
    , tracing_(tracing)
    , headTimer_(new QTimer(this))
    , requestTimer_(new QTimer(this))
    , pendingOutTimer_(new QTimer(this))
    , writeIdleTimer_(new QTimer(this))
    , writeDeadlineTimer_(new QTimer(this))
    , parser_(limits)
{
    socket_->setParent(this);
    socket_->setReadBufferSize(kSocketReadBuffer);
    // A response goes out in several small writes (head, chunks, last chunk): without this,
    // Nagle's algorithm holds each later one back until the client's delayed ACK, ~40 ms.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    headTimer_->setSingleShot(true);
    headTimer_->setTimerType(Qt::PreciseTimer);
    connect(headTimer_, &QTimer::timeout, this, &AgentControlHTTPHandler::abort);
    restartHeadTimer();
    requestTimer_->setSingleShot(true);
    requestTimer_->setTimerType(Qt::PreciseTimer);
    connect(requestTimer_, &QTimer::timeout, this, &AgentControlHTTPHandler::requestTimedOut);
    pendingOutTimer_->setSingleShot(true);
    connect(pendingOutTimer_, &QTimer::timeout, this, &AgentControlHTTPHandler::flushPendingOut);
    // A reset drops what the kernel still holds for such a client too, instead of sending it on.
    writeIdleTimer_->setSingleShot(true);
    connect(writeIdleTimer_, &QTimer::timeout, this, [this] { resetAndClose(); });
    writeDeadlineTimer_->setSingleShot(true);
    connect(writeDeadlineTimer_, &QTimer::timeout, this, [this] { resetAndClose(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, &AgentControlHTTPHandler::writeProgressed);

    connect(socket_, &QTcpSocket::readyRead, this, &AgentControlHTTPHandler::readAvailable);
    connect(socket_, &QTcpSocket::disconnected, this, &AgentControlHTTPHandler::finish);
    if (socket_->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, &AgentControlHTTPHandler::finish);
    else if (socket_->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &AgentControlHTTPHandler::readAvailable);
}

AgentControlHTTPHandler::~AgentControlHTTPHandler()
{
    if (inFlightCancel_)
        inFlightCancel_->cancel();
}

void AgentControlHTTPHandler::readAvailable()
{
    if (closing_ || responseInFlight_)
        return;
    const QByteArray bytes = socket_->readAll();
    cycleBytes_ += bytes.size();
    parser_.append(bytes);
    parsePending();
}

AgentControlHTTPHandler::Claim AgentControlHTTPHandler::claim() const
{
    // Answered without admission, it closes once the answer is out.
    if (closing_ || (!admitted_ && answeredOnce_))
        return Claim::Refused;
    if (credential_) {
        // Anything of the next request counts as on its way, a partial head included.
        if (responseInFlight_ || awaitingDrain_ || headAdmitted_ || cycleBytes_ > 0 || parser_.hasPending())
            return Claim::Busy;
        return Claim::Idle;
    }
    if (headAdmitted_ || responseInFlight_)
        return Claim::Refused;
    return Claim::Unproven;
}

int AgentControlHTTPHandler::socketDescriptor() const
{
    return int(socket_->socketDescriptor());
}

void AgentControlHTTPHandler::catchUp()
{
    if (closing_ || responseInFlight_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    if (parser_.hasPending()) {
        parsePending();
        return;
    }
    // Only when the kernel holds bytes: the read then cannot wait, and a poll that found
    // nothing would leave the socket marked with a time-out error.
    int waiting = 0;
    const int fd = int(socket_->socketDescriptor());
    if (fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)
        socket_->waitForReadyRead(0); // readyRead reads and parses them
}

void AgentControlHTTPHandler::parsePending()
{
    if (closing_ || responseInFlight_)
        return;
    switch (parser_.parse()) {
    case AgentControlHTTPRequestParser::Outcome::NeedMore:
        if (parser_.headComplete() && !judgeHead(parser_.head()))
            return;
        // The head timer keeps running through the body: a body that never ends must not
        // hold a connection for good. Once the head is whole, the body has what is left of
        // the request's time.
        if (awaitingWholeHead_ && parser_.headComplete()) {
            awaitingWholeHead_ = false;
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - cycleStart_);
            armHeadTimer(std::max(limits_.requestHeadTimeout - spent, std::chrono::milliseconds(0)));
        }
        return;
    case AgentControlHTTPRequestParser::Outcome::Malformed:
        refuseAndClose(400);
        return;
    case AgentControlHTTPRequestParser::Outcome::HeadTooLarge:
        refuseAndClose(431);
        return;
    case AgentControlHTTPRequestParser::Outcome::DeclaredBodyTooLarge:
        // The body is never read, so the connection cannot go on after the answer.
        headTimer_->stop();
        responseInFlight_ = true;
        closeAfterResponse_ = true;
        writeWhole(bodyTooLargeAnswer(), Version{1, 1});
        return;
    case AgentControlHTTPRequestParser::Outcome::Request:
        break;
    }
    AgentControlHTTPRequestParser::Parsed parsed = parser_.takeRequest();
    // Whose place it takes is settled before it is answered.
    if (!judgeHead(parsed.request))
        return;
    headTimer_->stop();
    responseInFlight_ = true;
    closeAfterResponse_ = parsed.closeAfterResponse;
    startRequest(std::move(parsed.request), parsed.bodyTooLarge, parsed.version);
}

void AgentControlHTTPHandler::startRequest(AgentControlHTTPRequest request, bool bodyTooLarge, Version version)
{
    if (bodyTooLarge) {
        writeWhole(bodyTooLargeAnswer(), version);
        return;
    }
    auto race = std::make_shared<HTTPResponseRace>();
    CancelToken cancel;
    inFlightCancel_ = cancel;
    requestRace_ = race;
    requestVersion_ = version;
    armTimer(*requestTimer_, limits_.requestTimeout);
    startDetached(runApplication(QPointer(this), application_, std::move(request), cancel, race, version));
}

void AgentControlHTTPHandler::requestTimedOut()
{
    const std::shared_ptr<HTTPResponseRace> race = std::exchange(requestRace_, nullptr);
    if (!race || !race->tryComplete() || !inFlightCancel_)
        return;
    recordResult(tracing_, QStringLiteral("agent_control.request.timed_out"), QStringLiteral("timed_out"));
    CancelToken cancel = *inFlightCancel_;
    cancel.cancel();
    respond(MCPHTTPResponse::withError(504, MCPError::internalError(QStringLiteral("Request timed out"))),
            requestVersion_);
}

QCoro::Task<void> AgentControlHTTPHandler::runApplication(QPointer<AgentControlHTTPHandler> self,
                                                          std::shared_ptr<AgentControlHTTPRequestHandler> application,
                                                          AgentControlHTTPRequest request, CancelToken cancel,
                                                          std::shared_ptr<HTTPResponseRace> race, Version version)
{
    MCPHTTPResponse response;
    // Named, not a temporary of the co_await expression: GCC 12 destroys such a temporary twice.
    AgentControlHTTPRequestHandler::Admitted admitted = [self] {
        if (self)
            self->admitted_ = true;
    };
    try {
        response = co_await application->handle(std::move(request), cancel, std::move(admitted));
    } catch (...) {
        // The handler promises an answer; a fault in it must still not leave the client hanging.
        response = MCPHTTPResponse::withError(500, MCPError::internalError(QStringLiteral("The request failed")));
    }
    if (!race->tryComplete() || !self)
        co_return;
    // This answer won the race: the time-out is this request's, so it is ours to stop.
    self->requestTimer_->stop();
    self->requestRace_.reset();
    self->respond(std::move(response), version);
}

void AgentControlHTTPHandler::respond(MCPHTTPResponse response, Version version)
{
    if (closing_)
        return;
    if (response.kind == MCPHTTPResponse::Kind::Stream && response.stream) {
        startDetached(writeStream(QPointer(this), std::move(response), version, limits_, &tracing_));
        return;
    }
    if (response.kind == MCPHTTPResponse::Kind::Stream)
        response = MCPHTTPResponse::ok(response.headers);
    writeWhole(response, version);
}

void AgentControlHTTPHandler::writeWhole(const MCPHTTPResponse& response, Version version)
{
    // A client that never showed a credential gets no second request on this connection.
    if (!admitted_)
        closeAfterResponse_ = true;
    int status = response.status();
    MCPHTTPResponse::Headers headers = response.headerFields();
    if (closeAfterResponse_)
        announceClose(headers);
    QByteArray body = response.body().value_or(QByteArray());
    if (body.size() > limits_.maxResponseBodyBytes) {
        recordResult(tracing_, QStringLiteral("agent_control.request.response_too_large"), QStringLiteral("rejected"));
        status = 500;
        body = kTooLargeText.toUtf8();
        // The replaced answer's type would describe a body that is not there.
        headers.removeIf([](const auto& entry) { return entry.key().compare(u"Content-Type", Qt::CaseInsensitive) == 0; });
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/plain; charset=utf-8"));
    }
    writeAndFlush(HTTPResponseFraming::wholeResponse(version, status, headers, body));
    endResponse();
}

QCoro::Task<void> AgentControlHTTPHandler::writeStream(QPointer<AgentControlHTTPHandler> self, MCPHTTPResponse response,
                                                       Version version, AgentControlLimits limits,
                                                       TracingService* tracing)
{
    if (!self)
        co_return;
    if (!self->admitted_)
        self->closeAfterResponse_ = true;
    // What is ready goes out in one write: a request's answer as head, event and last chunk
    // together (each write costs a round through the loopback stack on both sides).
    MCPHTTPResponse::Headers headers = response.headerFields();
    if (self->closeAfterResponse_)
        announceClose(headers);
    self->pendingOut_ = HTTPResponseFraming::head(version, 200, headers, std::nullopt);
    const std::shared_ptr<MCPByteStream> stream = response.stream;
    if (!stream->defersHead())
        self->flushPendingOut();
    else if (!stream->isReady())
        self->pendingOutTimer_->start(kDeferredHeadMs);
    qint64 sent = 0;
    try {
        while (true) {
            if (!stream->isReady() && (!stream->defersHead() || sent > 0))
                self->flushPendingOut();
            std::optional<QByteArray> chunk = co_await stream->next();
            if (!self || self->closing_)
                co_return;
            if (!chunk)
                break;
            if (sent + chunk->size() > limits.maxResponseBodyBytes) {
                recordResult(*tracing, QStringLiteral("agent_control.request.response_too_large"),
                             QStringLiteral("rejected"));
                self->flushPendingOut();
                self->responseInFlight_ = false;
                self->closeGracefully();
                co_return;
            }
            if (chunk->isEmpty())
                continue;
            self->pendingOut_ += version.isHTTP10() ? *chunk : HTTPResponseFraming::chunk(*chunk);
            sent += chunk->size();
        }
    } catch (const Cancelled&) {
        recordResult(*tracing, QStringLiteral("agent_control.request.cancelled"), QStringLiteral("cancelled"));
    } catch (...) {
        recordResult(*tracing, QStringLiteral("agent_control.request.stream_failed"), QStringLiteral("failed"));
    }
    if (!self || self->closing_)
        co_return;
    if (version.isHTTP10()) {
        self->flushPendingOut();
        // Without chunking only the close tells the client where the stream ends.
        self->responseInFlight_ = false;
        self->closeGracefully();
        co_return;
    }
    self->pendingOut_ += HTTPResponseFraming::lastChunk();
    self->flushPendingOut();
    self->endResponse();
}

void AgentControlHTTPHandler::endResponse()
{
    inFlightCancel_.reset();
    answeredOnce_ = true;
    if (closing_) {
        responseInFlight_ = false;
        return;
    }
    if (closeAfterResponse_) {
        responseInFlight_ = false;
        closeGracefully();
        return;
    }
    // The next request waits, and its time starts, until this answer has left our buffer: a
    // client that reads slowly keeps its answers, and holds at most one of them in our memory.
    if (socket_->bytesToWrite() > 0) {
        awaitingDrain_ = true;
        return;
    }
    takeNextRequest();
}

void AgentControlHTTPHandler::takeNextRequest()
{
    responseInFlight_ = false;
    headAdmitted_.reset();
    idleSince_ = std::chrono::steady_clock::now();
    restartHeadTimer();
    parser_.restart();
    // The next request, if it already came, is taken on a later turn: never inside a write.
    // Bytes not yet read from the kernel come with their own readyRead.
    if (!parser_.hasPending() && socket_->bytesAvailable() == 0)
        return;
    QTimer::singleShot(0, this, [this] {
        if (closing_ || responseInFlight_)
            return;
        const QByteArray bytes = socket_->readAll();
        cycleBytes_ += bytes.size();
        parser_.append(bytes);
        parsePending();
    });
}

void AgentControlHTTPHandler::refuseAndClose(int status)
{
    const MCPHTTPResponse::Headers headers{{QStringLiteral("Content-Length"), QStringLiteral("0")},
                                           {QStringLiteral("Connection"), QStringLiteral("close")}};
    QByteArray out = HTTPResponseFraming::statusLine(Version{1, 1}, status);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        out += it.key().toLatin1() + ": " + it.value().toLatin1() + "\r\n";
    out += "\r\n";
    writeAndFlush(out);
    closeGracefully();
}

void AgentControlHTTPHandler::writeAndFlush(const QByteArray& bytes)
{
    if (closing_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    // Straight to the kernel while Qt holds nothing back: its buffered write would arm and
    // disarm the write notifier, waking this thread's loop twice per answer. Whatever the
    // kernel does not take now (or refuses) goes through Qt, which reports errors its own way.
    qsizetype done = 0;
    if (socket_->bytesToWrite() == 0) {
        const int fd = int(socket_->socketDescriptor());
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                done += n;
            else if (!(n < 0 && errno == EINTR))
                break;
        }
    }
    if (done == bytes.size())
        return;
    socket_->write(bytes.constData() + done, bytes.size() - done);
    socket_->flush();
    if (socket_->bytesToWrite() > 0)
        noteBuffered(bytes.size() - done);
}

void AgentControlHTTPHandler::noteBuffered(qint64 bytes)
{
    const auto now = std::chrono::steady_clock::now();
    if (!writeDeadlineTimer_->isActive()) {
        bufferedSince_ = now;
        bufferedBytes_ = 0;
        // Our own writes do not restart it: only the socket taking bytes does.
        armTimer(*writeIdleTimer_, limits_.responseWriteIdleTimeout);
    }
    bufferedBytes_ += bytes;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - bufferedSince_);
    armTimer(*writeDeadlineTimer_, limits_.responseWriteTimeout(bufferedBytes_) - waited);
}

void AgentControlHTTPHandler::writeProgressed()
{
    if (finished_)
        return;
    if (socket_->bytesToWrite() > 0) {
        if (writeIdleTimer_->isActive())
            armTimer(*writeIdleTimer_, limits_.responseWriteIdleTimeout);
        return;
    }
    writeIdleTimer_->stop();
    writeDeadlineTimer_->stop();
    if (!std::exchange(awaitingDrain_, false) || closing_)
        return;
    takeNextRequest();
}

void AgentControlHTTPHandler::flushPendingOut()
{
    pendingOutTimer_->stop();
    if (pendingOut_.isEmpty())
        return;
    writeAndFlush(pendingOut_);
    pendingOut_.clear();
}

void AgentControlHTTPHandler::closeGracefully()
{
    if (closing_)
        return;
    closing_ = true;
    headTimer_->stop();
    if (inFlightCancel_)
        inFlightCancel_->cancel();
    // Sends what is still buffered, then closes; disconnected() follows.
    socket_->disconnectFromHost();
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void AgentControlHTTPHandler::abort()
{
    closing_ = true;
    headTimer_->stop();
    if (inFlightCancel_)
        inFlightCancel_->cancel();
    socket_->abort();
    finish();
}

void AgentControlHTTPHandler::resetAndClose()
{
    resetAndClose(*socket_);
    abort();
}

void AgentControlHTTPHandler::resetAndClose(QTcpSocket& socket)
{
    const int fd = int(socket.socketDescriptor());
    if (fd >= 0) {
        const linger reset{1, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    socket.abort();
}

void AgentControlHTTPHandler::finish()
{
    if (finished_)
        return;
    finished_ = true;
    closing_ = true;
    headTimer_->stop();
    writeIdleTimer_->stop();
    writeDeadlineTimer_->stop();
    if (inFlightCancel_)
        inFlightCancel_->cancel();
    emit closed();
}

bool AgentControlHTTPHandler::judgeHead(const AgentControlHTTPRequest& head)
{
    if (headAdmitted_)
        return true;
    if (admitted_) {
        headAdmitted_ = true; // its place is its credential's already
        return true;
    }
    const std::optional<QByteArray> credential = application_->credentialOfHead(head);
    headAdmitted_ = credential.has_value();
    if (!credential || credential == credential_)
        return true;
    credential_ = credential;
    if (credentialCheck_ && !credentialCheck_(*this)) {
        resetAndClose();
        return false;
    }
    // Making room may have read other connections, and one of them closed this one.
    return !closing_;
}

void AgentControlHTTPHandler::restartHeadTimer()
{
    cycleStart_ = std::chrono::steady_clock::now();
    cycleBytes_ = 0;
    // A client that never showed a credential gets less time for a head than one that did.
    awaitingWholeHead_ = !admitted_ && limits_.partialHeadTimeout < limits_.requestHeadTimeout;
    armHeadTimer(awaitingWholeHead_ ? limits_.partialHeadTimeout : limits_.requestHeadTimeout);
}

void AgentControlHTTPHandler::armHeadTimer(std::chrono::milliseconds timeout)
{
    armTimer(*headTimer_, timeout);
}

} // namespace zenquil
