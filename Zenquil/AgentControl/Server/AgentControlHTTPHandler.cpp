#include "AgentControl/Server/AgentControlHTTPHandler.h"

#include "AgentControl/Server/AgentControlHTTPRequestHandler.h"
#include "AgentControl/Server/HTTPResponseRace.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"

#include <QTcpSocket>
#include <QTimer>

namespace zenquil {

namespace {

// Qt stops reading from the kernel once this much is buffered while a request is answered,
// so a client that pipelines without end is held back by TCP instead of our memory.
constexpr qint64 kSocketReadBuffer = 65536;
// Request line and header lines cost their separators too.
constexpr qint64 kHeaderLineOverhead = 4;

const QString kTooLargeText = QStringLiteral("Response exceeds the configured limit");

void recordResult(TracingService& tracing, const QString& name, const QString& result)
{
    tracing.record(name, SpanAttributes{{QStringLiteral("result"), result}});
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
{
    socket_->setParent(this);
    socket_->setReadBufferSize(kSocketReadBuffer);
    llhttp_init(&parser_, HTTP_REQUEST, &parserSettings());
    parser_.data = this;

    headTimer_->setSingleShot(true);
    headTimer_->setTimerType(Qt::PreciseTimer);
    connect(headTimer_, &QTimer::timeout, this, &AgentControlHTTPHandler::abort);
    restartHeadTimer();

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

const llhttp_settings_t& AgentControlHTTPHandler::parserSettings()
{
    static const llhttp_settings_t settings = [] {
        llhttp_settings_t s;
        llhttp_settings_init(&s);
        s.on_message_begin = &AgentControlHTTPHandler::onMessageBegin;
        s.on_url = &AgentControlHTTPHandler::onURL;
        s.on_header_field = &AgentControlHTTPHandler::onHeaderField;
        s.on_header_value = &AgentControlHTTPHandler::onHeaderValue;
        s.on_header_value_complete = &AgentControlHTTPHandler::onHeaderValueComplete;
        s.on_headers_complete = &AgentControlHTTPHandler::onHeadersComplete;
        s.on_body = &AgentControlHTTPHandler::onBody;
        s.on_message_complete = &AgentControlHTTPHandler::onMessageComplete;
        return s;
    }();
    return settings;
}

AgentControlHTTPHandler* AgentControlHTTPHandler::from(llhttp_t* parser)
{
    return static_cast<AgentControlHTTPHandler*>(parser->data);
}

bool AgentControlHTTPHandler::countHeadBytes(size_t length)
{
    headBytes_ += qint64(length);
    if (headBytes_ > limits_.maxRequestHeadBytes) {
        headTooLarge_ = true;
        return false;
    }
    return true;
}

int AgentControlHTTPHandler::onMessageBegin(llhttp_t* parser)
{
    auto* self = from(parser);
    self->target_.clear();
    self->rawHeaders_.clear();
    self->field_.clear();
    self->value_.clear();
    self->valueStarted_ = false;
    self->headBytes_ = kHeaderLineOverhead + 16; // method and version
    self->body_.clear();
    self->bodyTooLarge_ = false;
    self->messageComplete_ = false;
    return 0;
}

int AgentControlHTTPHandler::onURL(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    if (!self->countHeadBytes(length))
        return HPE_USER;
    self->target_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPHandler::onHeaderField(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    if (!self->countHeadBytes(length + (self->field_.isEmpty() ? kHeaderLineOverhead : 0)))
        return HPE_USER;
    self->field_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPHandler::onHeaderValue(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    if (!self->countHeadBytes(length))
        return HPE_USER;
    self->value_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPHandler::onHeaderValueComplete(llhttp_t* parser)
{
    auto* self = from(parser);
    // The same spelling again joins the earlier entry; other spellings stay apart.
    bool joined = false;
    for (auto& [name, value] : self->rawHeaders_) {
        if (name == self->field_) {
            value += ", " + self->value_;
            joined = true;
            break;
        }
    }
    if (!joined)
        self->rawHeaders_.append({self->field_, self->value_});
    self->field_.clear();
    self->value_.clear();
    return 0;
}

int AgentControlHTTPHandler::onHeadersComplete(llhttp_t* parser)
{
    auto* self = from(parser);
    if (self->responseInFlight_) {
        // Cannot happen while reading stops at each request's end; never answer twice at once.
        self->abort();
        return HPE_USER;
    }
    self->headTimer_->stop();
    self->responseInFlight_ = true;
    self->haveHead_ = true;
    if (parser->upgrade)
        self->closeAfterResponse_ = true;
    return 0;
}

int AgentControlHTTPHandler::onBody(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    if (self->bodyTooLarge_)
        return 0;
    if (qint64(self->body_.size()) + qint64(length) > self->limits_.maxRequestBodyBytes) {
        // The rest of this body is read and dropped, so that the 413 follows its request.
        self->bodyTooLarge_ = true;
        self->body_.clear();
        return 0;
    }
    self->body_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPHandler::onMessageComplete(llhttp_t* parser)
{
    auto* self = from(parser);
    if (!self->haveHead_)
        return 0;
    self->messageComplete_ = true;
    return HPE_PAUSED;
}

void AgentControlHTTPHandler::readAvailable()
{
    if (closing_ || responseInFlight_)
        return;
    pending_ += socket_->readAll();
    parsePending();
}

void AgentControlHTTPHandler::parsePending()
{
    if (closing_ || responseInFlight_ || pending_.isEmpty())
        return;
    const char* data = pending_.constData();
    const llhttp_errno_t result = llhttp_execute(&parser_, data, size_t(pending_.size()));
    if (closing_)
        return;
    if (result == HPE_OK) {
        pending_.clear();
        return;
    }
    if ((result == HPE_PAUSED || result == HPE_PAUSED_UPGRADE) && messageComplete_) {
        const char* stop = llhttp_get_error_pos(&parser_);
        const qsizetype used = stop ? qsizetype(stop - data) : pending_.size();
        pending_.remove(0, std::clamp<qsizetype>(used, 0, pending_.size()));
        if (result == HPE_PAUSED_UPGRADE)
            closeAfterResponse_ = true;
        const Version version{parser_.http_major, parser_.http_minor};
        AgentControlHTTPRequest request = makeRequest();
        const bool tooLarge = bodyTooLarge_;
        haveHead_ = false;
        messageComplete_ = false;
        body_.clear();
        startRequest(std::move(request), tooLarge, version);
        return;
    }
    pending_.clear();
    if (headTooLarge_ && !haveHead_)
        refuseAndClose(431);
    else if (!haveHead_ || result != HPE_USER)
        refuseAndClose(400);
    else
        abort();
}

AgentControlHTTPRequest AgentControlHTTPHandler::makeRequest()
{
    AgentControlHTTPRequest request;
    request.method = QString::fromLatin1(llhttp_method_name(llhttp_method_t(parser_.method)));
    for (const auto& [name, value] : rawHeaders_)
        request.headers.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    if (!body_.isEmpty())
        request.body = body_;
    for (const QByteArray& piece : target_.split('?')) {
        if (!piece.isEmpty()) {
            request.path = QString::fromUtf8(piece);
            break;
        }
    }
    return request;
}

void AgentControlHTTPHandler::startRequest(AgentControlHTTPRequest request, bool bodyTooLarge, Version version)
{
    if (bodyTooLarge) {
        writeWhole(MCPHTTPResponse::withError(
                       413, MCPError::invalidRequest(QStringLiteral("Request body exceeds the configured limit"))),
                   version);
        return;
    }
    auto race = std::make_shared<HTTPResponseRace>();
    CancelToken cancel;
    inFlightCancel_ = cancel;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const auto ms = std::clamp<qint64>(limits_.requestTimeout.count(), 0, 2147483647);
    timer->setInterval(int(ms));
    connect(timer, &QTimer::timeout, this, [this, race, cancel, timer, version]() mutable {
        timer->deleteLater();
        if (!race->tryComplete())
            return;
        recordResult(tracing_, QStringLiteral("agent_control.request.timed_out"), QStringLiteral("timed_out"));
        cancel.cancel();
        respond(MCPHTTPResponse::withError(504, MCPError::internalError(QStringLiteral("Request timed out"))),
                version);
    });
    timer->start();
    startDetached(runApplication(QPointer(this), application_, std::move(request), cancel, race, QPointer(timer),
                                 version));
}

QCoro::Task<void> AgentControlHTTPHandler::runApplication(QPointer<AgentControlHTTPHandler> self,
                                                          std::shared_ptr<AgentControlHTTPRequestHandler> application,
                                                          AgentControlHTTPRequest request, CancelToken cancel,
                                                          std::shared_ptr<HTTPResponseRace> race,
                                                          QPointer<QTimer> timer, Version version)
{
    MCPHTTPResponse response;
    try {
        response = co_await application->handle(std::move(request), cancel);
    } catch (...) {
        // The handler promises an answer; a fault in it must still not leave the client hanging.
        response = MCPHTTPResponse::withError(500, MCPError::internalError(QStringLiteral("The request failed")));
    }
    if (!race->tryComplete())
        co_return;
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    if (!self)
        co_return;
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
    int status = response.status();
    MCPHTTPResponse::Headers headers = response.headerFields();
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
    self->writeAndFlush(HTTPResponseFraming::head(version, 200, response.headerFields(), std::nullopt));
    const std::shared_ptr<MCPByteStream> stream = response.stream;
    qint64 sent = 0;
    try {
        while (true) {
            std::optional<QByteArray> chunk = co_await stream->next();
            if (!self || self->closing_)
                co_return;
            if (!chunk)
                break;
            if (sent + chunk->size() > limits.maxResponseBodyBytes) {
                recordResult(*tracing, QStringLiteral("agent_control.request.response_too_large"),
                             QStringLiteral("rejected"));
                self->responseInFlight_ = false;
                self->closeGracefully();
                co_return;
            }
            if (chunk->isEmpty())
                continue;
            self->writeAndFlush(version.isHTTP10() ? *chunk : HTTPResponseFraming::chunk(*chunk));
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
        // Without chunking only the close tells the client where the stream ends.
        self->responseInFlight_ = false;
        self->closeGracefully();
        co_return;
    }
    self->writeAndFlush(HTTPResponseFraming::lastChunk());
    self->endResponse();
}

void AgentControlHTTPHandler::endResponse()
{
    responseInFlight_ = false;
    inFlightCancel_.reset();
    if (closing_)
        return;
    if (closeAfterResponse_) {
        closeGracefully();
        return;
    }
    restartHeadTimer();
    // A fresh start rather than a resume: the parser would refuse anything after a request
    // that did not ask to keep the connection (HTTP/1.0), yet the connection stays open.
    llhttp_reset(&parser_);
    // The next request, if it already came, is taken on a later turn: never inside a write.
    QTimer::singleShot(0, this, [this] {
        if (closing_ || responseInFlight_)
            return;
        pending_ += socket_->readAll();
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
    socket_->write(bytes);
    socket_->flush();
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

void AgentControlHTTPHandler::finish()
{
    if (finished_)
        return;
    finished_ = true;
    closing_ = true;
    headTimer_->stop();
    if (inFlightCancel_)
        inFlightCancel_->cancel();
    emit closed();
}

void AgentControlHTTPHandler::restartHeadTimer()
{
    const auto ms = std::clamp<qint64>(limits_.requestHeadTimeout.count(), 0, 2147483647);
    headTimer_->start(int(ms));
}

} // namespace zenquil
