#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"

#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeEventFraming.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"
#include "Support/Async.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/NextEmission.h"
#include "Support/NoCookieJar.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <utility>

namespace zenquil {

namespace {

const QString kPasswordVariable = QStringLiteral("OPENCODE_SERVER_PASSWORD");
const QString kUsernameVariable = QStringLiteral("OPENCODE_SERVER_USERNAME");
const QString kDefaultUsername = QStringLiteral("opencode");

// The path as the server would route it: percent-decoded, dot segments resolved, lower
// case, doubled slashes joined and outer slashes dropped.
QString routedPath(const QString& path)
{
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    QStringList kept;
    for (const QString& segment : decoded.split(u'/')) {
        if (segment == u".")
            continue;
        if (segment == u"..") {
            while (!kept.isEmpty() && kept.last().isEmpty())
                kept.removeLast();
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << segment;
    }
    QString normalized = (decoded.startsWith(u'/') ? QStringLiteral("/") : QString()) + kept.join(u'/');
    normalized = normalized.toLower().replace(QStringLiteral("//"), QStringLiteral("/"));
    qsizetype start = 0;
    qsizetype end = normalized.size();
    while (start < end && normalized.at(start) == u'/')
        ++start;
    while (end > start && normalized.at(end - 1) == u'/')
        --end;
    return normalized.mid(start, end - start);
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The HTTP status of a finished (or answering) reply; absent when there was no HTTP answer.
std::optional<int> httpStatus(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

std::exception_ptr transportError(QNetworkReply* reply)
{
    // A transfer time-out ends the reply as cancelled; our own cancels never get here.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return std::make_exception_ptr(
            OpenCodeTransportError(int(QNetworkReply::TimeoutError), QStringLiteral("The request timed out.")));
    return std::make_exception_ptr(OpenCodeTransportError(int(reply->error()), reply->errorString()));
}

// The failure of a finished reply, or null for a 2xx answer read in full.
std::exception_ptr replyFailure(QNetworkReply* reply)
{
    if (const std::optional<int> status = httpStatus(reply)) {
        if (!isSuccess(*status))
            return std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(*status));
        if (reply->error() != QNetworkReply::NoError)
            return transportError(reply);
        return nullptr;
    }
    if (reply->error() != QNetworkReply::NoError)
        return transportError(reply);
    return std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(0));
}

template <class T>
T decodeBody(const QByteArray& body, std::optional<T> (*decode)(JsonDecoder&))
{
    QString parseError;
    const std::optional<QJsonValue> value = JsonReader::parse(body, &parseError);
    if (!value)
        throw OpenCodeServerClientError::decodingFailed(parseError);
    JsonDecoder decoder(*value);
    std::optional<T> decoded = decode(decoder);
    if (!decoded)
        throw OpenCodeServerClientError::decodingFailed(
            decoder.error() ? decoder.error()->message() : QStringLiteral("The answer could not be decoded."));
    return std::move(*decoded);
}

QList<OpenCodeSession> decodeSessions(const QByteArray& body)
{
    QString parseError;
    const std::optional<QJsonValue> value = JsonReader::parse(body, &parseError);
    if (!value)
        throw OpenCodeServerClientError::decodingFailed(parseError);
    JsonDecoder decoder(*value);
    QList<OpenCodeSession> sessions;
    if (decoder.value().isArray()) {
        for (JsonDecoder& element : decoder.elements()) {
            std::optional<OpenCodeSession> session = OpenCodeSession::fromJson(element);
            if (!session)
                break;
            sessions << std::move(*session);
        }
    } else {
        decoder.fail(DecodeError::typeMismatch(QString(), QStringLiteral("an array")));
    }
    if (decoder.failed())
        throw OpenCodeServerClientError::decodingFailed(decoder.error()->message());
    return sessions;
}

// Reads one /event answer as it arrives. An event too large to keep is dropped and the stream
// goes on. While the reader is behind by kMaxQueuedEvents, nothing more is read: the server
// waits on the connection.
class NetworkOpenCodeEventStream final : public QObject, public OpenCodeEventStream {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxQueuedEvents = 1024;

    // A request that could not be made: the stream fails with it at the first read.
    explicit NetworkOpenCodeEventStream(std::exception_ptr failure) { finish(std::move(failure)); }

    NetworkOpenCodeEventStream(QNetworkAccessManager* session, const QNetworkRequest& request)
        // Room for the longest accepted data value, its field name and some white space.
        : lines_(OpenCodeEventFraming::kMaxDataBytes + 4096)
    {
        reply_ = session->get(request);
        // Qt buffers no more than this between two reads of ours.
        reply_->setReadBufferSize(URLSessionOpenCodeClient::kReadSliceBytes);
        connect(reply_.data(), &QNetworkReply::readyRead, this, &NetworkOpenCodeEventStream::pump);
        connect(reply_.data(), &QNetworkReply::finished, this, &NetworkOpenCodeEventStream::replyFinished);
    }

    ~NetworkOpenCodeEventStream() override { close(); }

    QCoro::Task<std::optional<OpenCodeEvent>> next(CancelToken token) override
    {
        const QPointer<NetworkOpenCodeEventStream> self(this);
        for (;;) {
            if (!self)
                throw Cancelled();
            if (token.isCancelled()) {
                self->close();
                throw Cancelled();
            }
            if (!self->queue_.empty()) {
                OpenCodeEvent event = std::move(self->queue_.front());
                self->queue_.pop_front();
                if (self->queue_.size() + 1 == kMaxQueuedEvents)
                    QMetaObject::invokeMethod(self.data(), &NetworkOpenCodeEventStream::pump, Qt::QueuedConnection);
                co_return event;
            }
            if (self->finished_) {
                if (self->failure_)
                    std::rethrow_exception(self->failure_);
                co_return std::nullopt;
            }
            CancelRegistration registration(token, [self] {
                if (self)
                    QMetaObject::invokeMethod(self.data(), &NetworkOpenCodeEventStream::changed, Qt::QueuedConnection);
            });
            co_await NextEmission(self.data(), &NetworkOpenCodeEventStream::changed);
        }
    }

signals:
    void changed();

private:
    void close()
    {
        if (!reply_)
            return;
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }

    // The reader wakes on a later turn, never inside a network callback.
    void wake() { QMetaObject::invokeMethod(this, &NetworkOpenCodeEventStream::changed, Qt::QueuedConnection); }

    void finish(std::exception_ptr failure)
    {
        if (finished_)
            return;
        finished_ = true;
        failure_ = std::move(failure);
        close();
        wake();
    }

    bool checkStatus()
    {
        if (statusChecked_)
            return true;
        statusChecked_ = true;
        const std::optional<int> status = httpStatus(reply_);
        if (!status) {
            finish(reply_->error() != QNetworkReply::NoError
                       ? transportError(reply_)
                       : std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(0)));
            return false;
        }
        if (!isSuccess(*status)) {
            finish(std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(*status)));
            return false;
        }
        return true;
    }

    // Reads what fits into the queue; once the answer ended and all of it was read, ends the
    // stream.
    void pump()
    {
        if (finished_ || !reply_ || !checkStatus())
            return;
        const std::size_t before = queue_.size();
        while (reply_ && reply_->bytesAvailable() > 0 && queue_.size() < kMaxQueuedEvents) {
            lines_.append(
                reply_->read(URLSessionOpenCodeClient::kReadSliceBytes),
                [&](const QByteArray& line) {
                    const OpenCodeEventFraming::Result result = framing_.feed(line);
                    if (result.frame)
                        queue_.push_back(URLSessionOpenCodeClient::parseEvent(result.frame->name, result.frame->data));
                    return true;
                },
                [&] { framing_.spoil(); });
        }
        if (queue_.size() != before)
            wake();
        // A frame still open when the body ends is dropped.
        if (ended_ && reply_ && reply_->bytesAvailable() == 0)
            finish(replyFailure(reply_));
    }

    void replyFinished()
    {
        if (finished_ || !reply_)
            return;
        ended_ = true;
        pump();
    }

    QPointer<QNetworkReply> reply_;
    OpenCodeLineSplitter lines_{0};
    OpenCodeEventFraming framing_;
    std::deque<OpenCodeEvent> queue_;
    bool statusChecked_ = false;
    // The answer ended; what is left in the reply is still to be read.
    bool ended_ = false;
    bool finished_ = false;
    std::exception_ptr failure_;
};

} // namespace

URLSessionOpenCodeClient::URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment,
                                                   QNetworkAccessManager* session)
    : URLSessionOpenCodeClient(port, environment, Timeouts(), session)
{
}

URLSessionOpenCodeClient::URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment,
                                                   Timeouts timeouts, QNetworkAccessManager* session)
    : port_(port)
    , serverUsername_(environment.value(kUsernameVariable, kDefaultUsername))
    , timeouts_(timeouts)
    , session_(session)
{
    if (const auto found = environment.constFind(kPasswordVariable); found != environment.constEnd())
        serverPassword_ = found.value();
    if (!session_) {
        ownedSession_ = std::make_unique<QNetworkAccessManager>();
        // Loopback credentials never pass a proxy; answers are never stored.
        ownedSession_->setProxy(QNetworkProxy::NoProxy);
        ownedSession_->setCookieJar(new NoCookieJar);
        ownedSession_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        session_ = ownedSession_.get();
    }
}

URLSessionOpenCodeClient::~URLSessionOpenCodeClient() = default;

bool URLSessionOpenCodeClient::isValidSessionID(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return id != u"." && id != u".." && pattern.match(id).hasMatch();
}

QString URLSessionOpenCodeClient::sessionPath(const QString& id) const
{
    if (!isValidSessionID(id))
        throw OpenCodeServerClientError::invalidURL();
    return QStringLiteral("/session/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QNetworkRequest URLSessionOpenCodeClient::makeRequest(const QString& path, const QByteArray& method, bool hasBody,
                                                      std::chrono::milliseconds timeout) const
{
    if (!port_)
        throw OpenCodeServerClientError::missingPort();
    const QString routed = routedPath(path);
    if (routed == u"tui" || routed.startsWith(u"tui/")) {
        InvariantReporter::shared().violated(InvariantCatalog::get(InvariantCatalog::Rule::OpenCodeTuiEndpointsUnused),
                                             {{QStringLiteral("path"), path},
                                              {QStringLiteral("method"), QString::fromLatin1(method)}});
        throw OpenCodeServerClientError::forbiddenTUIEndpoint(path);
    }
    if (path.contains(u'?') || path.contains(u'#') || path.contains(u'\\') || !path.startsWith(u'/'))
        throw OpenCodeServerClientError::invalidURL();
    if (*port_ < 1 || *port_ > 65535)
        throw OpenCodeServerClientError::invalidURL();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(*port_);
    url.setPath(path, QUrl::TolerantMode);
    if (!url.isValid())
        throw OpenCodeServerClientError::invalidURL();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(std::min<std::chrono::milliseconds::rep>(timeout.count(), 2147483647)));
    if (hasBody)
        request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    if (serverPassword_) {
        const QByteArray credentials = (serverUsername_ + u':' + *serverPassword_).toUtf8();
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    }
    return request;
}

QCoro::Task<QByteArray> URLSessionOpenCodeClient::perform(QNetworkRequest request, QByteArray method, QByteArray body,
                                                          CancelToken token)
{
    token.throwIfCancelled();
    QPointer<QNetworkReply> reply = session_->sendCustomRequest(request, method, body);
    // Qt buffers no more than this between two reads of ours.
    reply->setReadBufferSize(kReadSliceBytes);
    struct Answer {
        QByteArray body;
        bool tooLarge = false;
    };
    const auto answer = std::make_shared<Answer>();
    const auto refuse = [answer](QNetworkReply* from) {
        answer->tooLarge = true;
        answer->body = QByteArray();
        from->abort();
    };
    // Only a 2xx answer's body is kept; any other is failed by its status.
    const auto keeps = [](QNetworkReply* from) {
        const std::optional<int> status = httpStatus(from);
        return status && isSuccess(*status);
    };
    const auto take = [answer, refuse, keeps](QNetworkReply* from) {
        if (answer->tooLarge)
            return;
        if (!keeps(from)) {
            // Read on, or a full buffer would stall the reply until its time-out.
            from->skip(from->bytesAvailable());
            return;
        }
        while (from->bytesAvailable() > 0) {
            if (from->bytesAvailable() > kMaxAnswerBytes - answer->body.size()) {
                refuse(from);
                return;
            }
            answer->body += from->read(std::min<qint64>(from->bytesAvailable(), kReadSliceBytes));
        }
    };
    QNetworkReply* sent = reply.data();
    QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, [sent, refuse, keeps] {
        bool known = false;
        const qint64 length = sent->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > kMaxAnswerBytes && keeps(sent))
            refuse(sent);
    });
    QObject::connect(sent, &QNetworkReply::readyRead, sent, [sent, take] { take(sent); });
    const bool completed = co_await awaitReply(reply.data(), token);
    if (!reply)
        throw Cancelled();
    reply->deleteLater();
    if (!completed)
        throw Cancelled();
    if (answer->tooLarge)
        throw OpenCodeServerClientError::answerTooLarge(kMaxAnswerBytes);
    if (const std::exception_ptr failure = replyFailure(reply.data()))
        std::rethrow_exception(failure);
    take(reply.data());
    if (answer->tooLarge)
        throw OpenCodeServerClientError::answerTooLarge(kMaxAnswerBytes);
    co_return std::move(answer->body);
}

QCoro::Task<OpenCodeHealth> URLSessionOpenCodeClient::health(CancelToken token)
{
    QNetworkRequest request = makeRequest(QStringLiteral("/global/health"), "GET", false, timeouts_.request);
    const QByteArray body = co_await perform(std::move(request), "GET", {}, token);
    co_return decodeBody<OpenCodeHealth>(body, &OpenCodeHealth::fromJson);
}

QCoro::Task<QList<OpenCodeSession>> URLSessionOpenCodeClient::listSessions(CancelToken token)
{
    QNetworkRequest request = makeRequest(QStringLiteral("/session"), "GET", false, timeouts_.request);
    const QByteArray body = co_await perform(std::move(request), "GET", {}, token);
    co_return decodeSessions(body);
}

QCoro::Task<OpenCodeSession> URLSessionOpenCodeClient::session(QString id, CancelToken token)
{
    QNetworkRequest request = makeRequest(sessionPath(id), "GET", false, timeouts_.request);
    const QByteArray body = co_await perform(std::move(request), "GET", {}, token);
    co_return decodeBody<OpenCodeSession>(body, &OpenCodeSession::fromJson);
}

QCoro::Task<OpenCodeSession> URLSessionOpenCodeClient::rename(QString id, QString title, CancelToken token)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key(QStringLiteral("title"));
    writer.value(title);
    writer.endObject();
    QNetworkRequest request = makeRequest(sessionPath(id), "PATCH", true, timeouts_.request);
    const QByteArray body = co_await perform(std::move(request), "PATCH", writer.take(), token);
    co_return decodeBody<OpenCodeSession>(body, &OpenCodeSession::fromJson);
}

std::unique_ptr<OpenCodeEventStream> URLSessionOpenCodeClient::events()
{
    QNetworkRequest request;
    try {
        request = makeRequest(QStringLiteral("/event"), "GET", false, timeouts_.events);
    } catch (...) {
        return std::make_unique<NetworkOpenCodeEventStream>(std::current_exception());
    }
    // Compressed answers can hold events back.
    request.setRawHeader("Accept-Encoding", "identity");
    return std::make_unique<NetworkOpenCodeEventStream>(session_, request);
}

OpenCodeEvent URLSessionOpenCodeClient::parseEvent(const QString& type, const QByteArray& data)
{
    return OpenCodeEvent::classify(type, data);
}

} // namespace zenquil

#include "URLSessionOpenCodeClient.moc"
