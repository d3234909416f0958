#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"

#include "Models/OpenCodeSessionID.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeEventFraming.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"
#include "Support/Async.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/NextEmission.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <type_traits>
#include <utility>
#include <vector>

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

// The connection's failure as this client reports it: its own text, never wrapped.
std::exception_ptr transportError(const MCPTransportError& error)
{
    return std::make_exception_ptr(OpenCodeTransportError(error.errorNumber().value_or(0), error.detail()));
}

template <class T, std::optional<T> (*decode)(JsonDecoder&)>
T decodeBody(const QByteArray& body, qsizetype maxValues)
{
    QString parseError;
    const std::optional<QJsonValue> value = JsonReader::parseBounded(body, maxValues, &parseError);
    if (!value)
        throw OpenCodeServerClientError::decodingFailed(parseError);
    JsonDecoder decoder(*value);
    std::optional<T> decoded = decode(decoder);
    if (!decoded)
        throw OpenCodeServerClientError::decodingFailed(
            decoder.error() ? decoder.error()->message() : QStringLiteral("The answer could not be decoded."));
    return std::move(*decoded);
}

QList<OpenCodeSession> decodeSessions(const QByteArray& body, qsizetype maxValues)
{
    QString parseError;
    const std::optional<QJsonValue> value = JsonReader::parseBounded(body, maxValues, &parseError);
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

// Bytes counted as held by a pane's requests while this lives.
class HeldCharge {
public:
    explicit HeldCharge(std::function<void(qint64)> add) : add_(std::move(add)) {}
    ~HeldCharge() { set(0); }
    HeldCharge(const HeldCharge&) = delete;
    HeldCharge& operator=(const HeldCharge&) = delete;
    void set(qint64 bytes)
    {
        add_(bytes - counted_);
        counted_ = bytes;
    }

private:
    std::function<void(qint64)> add_;
    qint64 counted_ = 0;
};

// What a decoded event holds, counted as held while it waits for the reader.
qint64 heldBytesOf(const OpenCodeEvent& event)
{
    qint64 units = event.sessionID.size() + event.permission.size() + event.type.size();
    for (const QString& pattern : event.patterns)
        units += pattern.size();
    return qint64(sizeof(OpenCodeEvent)) + qint64(sizeof(QString)) * event.patterns.size() + 2 * units;
}

// Room for the field name and some white space beside the longest accepted data value.
constexpr qsizetype kLineSlackBytes = 4096;
constexpr qint64 kSlice = LoopbackHTTPClient::kReadSliceBytes;

// The most one decoding job may build beside its input: the parse of its largest frame and
// the events it yields. text: what the job frames (its input and the line and frame it
// continues); input: its input alone.
qint64 eventJobCost(qint64 text, qint64 input, qsizetype maxValues)
{
    // The frames beyond the one carried over take at least "data:x" and an empty line each,
    // and a pattern takes at least "" and a comma.
    const qint64 events = 1 + input / 8;
    const qint64 patterns = maxValues + input / 2 + 1;
    return URLSessionOpenCodeClient::decodingCost(std::min<qint64>(text, OpenCodeEventFraming::kMaxDataBytes), maxValues) +
           2 * text + qint64(sizeof(QString)) * patterns + qint64(sizeof(OpenCodeEvent)) * events;
}

// An event the pane does something with; the others only say the stream lives.
bool actedOn(const OpenCodeEvent& event)
{
    return event.kind != OpenCodeEvent::Kind::Other && event.kind != OpenCodeEvent::Kind::Heartbeat;
}

// The framing and decoding of one event stream, run off the GUI thread by one job at a time.
class OpenCodeEventDecoder {
public:
    struct Output {
        std::vector<OpenCodeEvent> events;
        // What is kept of a line or frame not yet whole.
        qint64 pending = 0;
        // An event over its bytes: the stream ends.
        bool overflowed = false;
        URLSessionOpenCodeClient::EventWork work;
        // What the job cost, in the pane's work budget's units.
        qint64 budgetWork = 0;
    };

    OpenCodeEventDecoder(qsizetype maxValues, QThread* guiThread) : maxValues_(maxValues), guiThread_(guiThread) {}

    Output decode(const QByteArray& input)
    {
        Output out;
        out.budgetWork = OpenCodeWorkBudget::jobWork(input.size());
        const bool onGuiThread = QThread::currentThread() == guiThread_;
        lines_.append(
            input,
            [&](const QByteArray& line) {
                const OpenCodeEventFraming::Result result = framing_.feed(line);
                if (result.frame) {
                    qsizetype values = 0;
                    OpenCodeEvent event =
                        OpenCodeEvent::classify(result.frame->name, result.frame->data, maxValues_, &values);
                    ++out.work.frames;
                    const bool refused = values > maxValues_;
                    if (refused)
                        ++out.work.refused;
                    else
                        out.work.values += values;
                    out.budgetWork +=
                        OpenCodeWorkBudget::frameWork(result.frame->data.size(), refused ? 0 : values);
                    if (onGuiThread)
                        ++out.work.onGuiThread;
                    out.events.push_back(std::move(event));
                }
                out.overflowed = result.overflowed;
                // A line may only fill what the frame has room for.
                lines_.setMaxLineBytes(OpenCodeEventFraming::kMaxDataBytes - framing_.pendingBytes() + kLineSlackBytes);
                return !out.overflowed;
            },
            [&] {
                out.overflowed = true;
                return false;
            });
        out.pending = lines_.pendingBytes() + framing_.pendingBytes();
        return out;
    }

private:
    OpenCodeLineSplitter lines_{OpenCodeEventFraming::kMaxDataBytes + kLineSlackBytes};
    OpenCodeEventFraming framing_;
    qsizetype maxValues_;
    QThread* guiThread_;
};

// Reads one /event answer as it arrives. The GUI thread only takes the bytes the connection
// read and hands them to a decoding job off the thread, one job at a time; it gets decoded
// events back, an update of a session folded into the same one still waiting for the reader.
// An event over its cap ends the stream with unexpectedStatus(0); one of more values than its
// cap is refused unbuilt and comes as other. Events that say no more than a later one fold
// into it while they wait for the reader: an update of a session into the same update after
// it, and an event the pane does nothing with (a heartbeat, an unknown type) into the next
// such one, or into an update that folds. While a job runs with more bytes waiting, the reader
// is behind by kMaxQueuedEvents or kMaxQueuedBytes, or the pane's work budget is overdrawn,
// nothing more is read: the server waits on the connection.
class LoopbackOpenCodeEventStream final : public QObject, public OpenCodeEventStream {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxQueuedEvents = 1024;
    static constexpr qint64 kMaxQueuedBytes = 1024 * 1024;

    // What the stream holds at most: what the connection read and what waits for a job, the
    // line and frame under way, a job and what it builds, and the events the reader has not
    // taken (a job starts only below the queue's caps).
    static qint64 budgetBytes(qsizetype maxValues)
    {
        const qint64 text = OpenCodeEventFraming::kMaxDataBytes + kLineSlackBytes + 2 * kSlice;
        const qint64 job = 2 * kSlice + eventJobCost(text, 2 * kSlice, maxValues);
        return 2 * kSlice + 2 * kSlice + OpenCodeEventFraming::kMaxDataBytes + kLineSlackBytes + job + kMaxQueuedBytes;
    }

    // A request that could not be made: the stream fails with it at the first read.
    explicit LoopbackOpenCodeEventStream(std::exception_ptr failure)
    {
        state_->failure = std::move(failure);
        state_->finished = true;
    }

    LoopbackOpenCodeEventStream(std::shared_ptr<LoopbackHTTPClient> http, URLSessionOpenCodeClient::Request request,
                                qsizetype maxValues, std::shared_ptr<OpenCodeWorkBudget> budget,
                                std::chrono::milliseconds mostBehind, std::function<void(qint64)> noteHeld,
                                std::function<void(qint64)> addLive,
                                std::function<void(const URLSessionOpenCodeClient::EventWork&)> addWork)
    {
        state_->owner = this;
        state_->decoder = std::make_shared<OpenCodeEventDecoder>(maxValues, thread());
        state_->maxValues = maxValues;
        state_->charge = std::make_unique<HeldCharge>(std::move(addLive));
        state_->addWork = std::move(addWork);
        state_->budget = std::move(budget);
        // The pane's share of that time, in work: zero when the budget has no rate.
        if (state_->budget)
            state_->mostWorkBehind = state_->budget->unitsPerSecond() / 1000 * std::max<qint64>(mostBehind.count(), 0);
        // What waits goes on once the budget allows; the connection ends with the stream.
        connect(state_->budget.get(), &OpenCodeWorkBudget::available, this, [state = std::weak_ptr<State>(state_)] {
            if (const std::shared_ptr<State> locked = state.lock())
                pump(locked);
        });
        startDetached(read(std::move(http), std::move(request), state_, std::move(noteHeld)));
    }

    ~LoopbackOpenCodeEventStream() override { state_->stop.cancel(); }

    QCoro::Task<std::optional<OpenCodeEvent>> next(CancelToken token) override
    {
        return whenReady(this, std::move(token), [state = state_]() -> std::optional<std::optional<OpenCodeEvent>> {
            if (!state->queue.empty()) {
                OpenCodeEvent event = std::move(state->queue.front());
                state->queue.pop_front();
                state->queueBytes -= heldBytesOf(event);
                // What the reader does with it is the pane's work too; what folded costs nothing.
                if (state->budget)
                    state->budget->charge(OpenCodeWorkBudget::kPerEventTaken);
                pump(state);
                return std::optional<OpenCodeEvent>(std::move(event));
            }
            if (state->finished) {
                if (state->failure)
                    std::rethrow_exception(state->failure);
                return std::optional<OpenCodeEvent>();
            }
            return std::nullopt;
        });
    }

    QCoro::Task<bool> opened(CancelToken token) override
    {
        return whenReady(this, std::move(token), [state = state_]() -> std::optional<bool> {
            if (state->open)
                return true;
            if (state->finished)
                return false;
            return std::nullopt;
        });
    }

signals:
    void changed();

private:
    // What ready() gives once it gives anything, looked at again on each change of the stream.
    // Throws Cancelled once the stream is gone or the token fired, which stops the stream.
    template <class Ready>
    static QCoro::Task<typename std::invoke_result_t<Ready&>::value_type>
    whenReady(QPointer<LoopbackOpenCodeEventStream> self, CancelToken token, Ready ready)
    {
        for (;;) {
            if (!self)
                throw Cancelled();
            if (token.isCancelled()) {
                self->state_->stop.cancel();
                throw Cancelled();
            }
            if (auto value = ready())
                co_return std::move(*value);
            CancelRegistration registration(token, [self] {
                if (self)
                    QMetaObject::invokeMethod(self.data(), &LoopbackOpenCodeEventStream::changed, Qt::QueuedConnection);
            });
            co_await NextEmission(self.data(), &LoopbackOpenCodeEventStream::changed);
        }
    }

    // What the reading task, the decoding task and the reader share, on the GUI thread; the
    // tasks may outlive the stream. The decoder is the jobs' alone.
    struct State {
        QPointer<LoopbackOpenCodeEventStream> owner;
        std::shared_ptr<LoopbackHTTPClient::Flow> flow = std::make_shared<LoopbackHTTPClient::Flow>();
        std::shared_ptr<OpenCodeEventDecoder> decoder;
        qsizetype maxValues = 0;
        std::unique_ptr<HeldCharge> charge;
        std::function<void(const URLSessionOpenCodeClient::EventWork&)> addWork;
        std::shared_ptr<OpenCodeWorkBudget> budget;
        CancelToken stop;
        // The work the jobs did since the budget was first overdrawn at the end of one, while
        // it was at the end of each: what a server sending more than the pane's share, or the
        // backlog of one that stopped, costs before the stream catches up. Past mostWorkBehind
        // the stream ends, and the next starts where the server is.
        bool behind = false;
        qint64 workBehind = 0;
        qint64 mostWorkBehind = 0;

        // Read, not yet handed to a job.
        QByteArray inbox;
        bool decoding = false;
        // The input of the job under way, and what it is counted to hold.
        qint64 jobInput = 0;
        qint64 jobCost = 0;
        // What the decoder keeps of a line or frame not yet whole.
        qint64 pending = 0;
        std::deque<OpenCodeEvent> queue;
        qint64 queueBytes = 0;

        // The server answered the subscription with a success head.
        bool open = false;
        bool readEnded = false;
        std::exception_ptr readFailure;
        std::exception_ptr decodeFailure;
        bool finished = false;
        std::exception_ptr failure;

        // The reader wakes on a later turn, never inside a network callback.
        void wake()
        {
            if (owner)
                QMetaObject::invokeMethod(owner.data(), &LoopbackOpenCodeEventStream::changed, Qt::QueuedConnection);
        }
        bool queueFull() const { return queue.size() >= kMaxQueuedEvents || queueBytes >= kMaxQueuedBytes; }
        void enqueue(OpenCodeEvent event)
        {
            // What the pane does nothing with waits as the last such event alone.
            if (!actedOn(event) && !queue.empty() && !actedOn(queue.back())) {
                queueBytes += heldBytesOf(event) - heldBytesOf(queue.back());
                queue.back() = std::move(event);
                return;
            }
            if (event.kind == OpenCodeEvent::Kind::SessionUpdated) {
                // An update of a session the reader has yet to take says nothing more the
                // second time: a read for the first starts after the second came.
                // Past the one event of nothing that may follow it.
                std::size_t last = queue.size();
                while (last > 0 && !actedOn(queue[last - 1]))
                    --last;
                if (last > 0 && queue[last - 1] == event) {
                    while (queue.size() > last) {
                        queueBytes -= heldBytesOf(queue.back());
                        queue.pop_back();
                    }
                    return;
                }
            }
            queueBytes += heldBytesOf(event);
            queue.push_back(std::move(event));
        }
        qint64 heldRaw() const { return inbox.size() + jobInput + pending; }
        void recount()
        {
            if (charge)
                charge->set(inbox.size() + jobInput + jobCost + pending + queueBytes);
        }
        bool overBudget() const { return budget && budget->overdrawn(); }
        void updateFlow()
        {
            if ((decoding && !inbox.isEmpty()) || queueFull() || overBudget())
                flow->hold();
            else
                flow->release();
        }
        void finishIfDone()
        {
            if (finished || !(decodeFailure || (readEnded && !decoding && inbox.isEmpty())))
                return;
            // What the stream ended on comes first; a frame still open at the end is dropped.
            failure = decodeFailure ? decodeFailure : readFailure;
            finished = true;
            inbox = QByteArray();
            pending = 0;
            recount();
            wake();
        }
    };

    // Starts a job when bytes wait and none runs, else lets the connection read or holds it.
    static void pump(const std::shared_ptr<State>& state)
    {
        if (!state->decoding && !state->inbox.isEmpty() && !state->queueFull() && !state->overBudget() &&
            !state->decodeFailure && !state->stop.isCancelled()) {
            startDetached(decode(state));
            return;
        }
        state->recount();
        state->updateFlow();
        state->finishIfDone();
    }

    static QCoro::Task<void> decode(std::shared_ptr<State> state)
    {
        state->decoding = true;
        while (!state->inbox.isEmpty() && !state->queueFull() && !state->overBudget() && !state->stop.isCancelled()) {
            QByteArray input = std::exchange(state->inbox, QByteArray());
            state->jobInput = input.size();
            state->jobCost = eventJobCost(input.size() + state->pending, input.size(), state->maxValues);
            state->recount();
            state->updateFlow();
            // Off the GUI thread, as the answers to requests: a frame within its caps may still
            // take longer than a frame of the display to decode.
            auto promise = std::make_shared<QPromise<OpenCodeEventDecoder::Output>>();
            QFuture<OpenCodeEventDecoder::Output> future = promise->future();
            promise->start();
            QThreadPool::globalInstance()->start([promise, decoder = state->decoder, input = std::move(input)] {
                promise->addResult(decoder->decode(input));
                promise->finish();
            });
            OpenCodeEventDecoder::Output out = co_await future;
            state->jobInput = 0;
            state->jobCost = 0;
            if (state->stop.isCancelled())
                break;
            state->pending = out.pending;
            if (state->budget) {
                state->budget->charge(out.budgetWork);
                if (!state->budget->overdrawn()) {
                    state->behind = false;
                    state->workBehind = 0;
                } else if (std::exchange(state->behind, true)) {
                    state->workBehind += out.budgetWork;
                }
            }
            for (OpenCodeEvent& event : out.events)
                state->enqueue(std::move(event));
            if (state->addWork)
                state->addWork(out.work);
            if (!out.events.empty())
                state->wake();
            const bool fellBehind = state->mostWorkBehind > 0 && state->workBehind > state->mostWorkBehind;
            if (out.overflowed || fellBehind) {
                state->decodeFailure = out.overflowed
                                           ? std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(0))
                                           : std::make_exception_ptr(OpenCodeTransportError(
                                                 0, URLSessionOpenCodeClient::eventsFellBehindMessage()));
                state->inbox = QByteArray();
                state->pending = 0;
                state->stop.cancel();
                break;
            }
        }
        state->decoding = false;
        state->jobInput = 0;
        state->jobCost = 0;
        if (state->stop.isCancelled() && !state->decodeFailure)
            state->inbox = QByteArray();
        state->recount();
        state->updateFlow();
        state->finishIfDone();
    }

    static QCoro::Task<void> read(std::shared_ptr<LoopbackHTTPClient> http, URLSessionOpenCodeClient::Request request,
                                  std::shared_ptr<State> state, std::function<void(qint64)> noteHeld)
    {
        LoopbackHTTPClient::Handlers handlers;
        handlers.head = [state](const LoopbackHTTPClient::Head& head) {
            if (isSuccess(head.status)) {
                state->open = true;
                state->wake();
                return true;
            }
            state->readFailure = std::make_exception_ptr(OpenCodeServerClientError::unexpectedStatus(head.status));
            return false;
        };
        LoopbackHTTPClient* client = http.get();
        handlers.body = [state, client, noteHeld](QByteArrayView piece) {
            if (state->decodeFailure || state->stop.isCancelled())
                return false;
            state->inbox.append(piece.constData(), piece.size());
            if (state->addWork)
                state->addWork(URLSessionOpenCodeClient::EventWork{.bytesRead = piece.size()});
            noteHeld(client->heldBytes() + state->heldRaw());
            pump(state);
            return true;
        };
        // Named, not a braced temporary in the awaited call: the compiler frees those twice.
        LoopbackHTTPClient::Pacing pacing{request.timeout, state->flow};
        const CancelToken stop = state->stop;
        std::exception_ptr failure;
        try {
            co_await http->request(request.method, request.target, request.headers, request.body, std::move(handlers),
                                   stop, std::move(pacing));
        } catch (const MCPTransportError& error) {
            failure = transportError(error);
        } catch (...) {
            failure = std::current_exception();
        }
        // Why the stream itself ended comes first.
        if (!state->readFailure)
            state->readFailure = failure;
        state->readEnded = true;
        if (state->stop.isCancelled() && !state->decodeFailure) {
            state->inbox = QByteArray();
            state->pending = 0;
        }
        state->recount();
        state->finishIfDone();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

URLSessionOpenCodeClient::URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment)
    : URLSessionOpenCodeClient(port, environment, Limits())
{
}

URLSessionOpenCodeClient::URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment,
                                                   Limits limits)
    : port_(port)
    , serverUsername_(environment.value(kUsernameVariable, kDefaultUsername))
    , limits_(limits)
    , budget_(std::make_shared<OpenCodeWorkBudget>(limits.workPerSecond, limits.workBurst, limits.workClock))
{
    if (const auto found = environment.constFind(kPasswordVariable); found != environment.constEnd())
        serverPassword_ = found.value();
    // The loopback address by number: no name look-up, no proxy, no cookies, no redirects.
    if (port_ && *port_ >= 1 && *port_ <= 65535)
        http_ = std::make_shared<LoopbackHTTPClient>(QStringLiteral("127.0.0.1"), quint16(*port_));
}

URLSessionOpenCodeClient::~URLSessionOpenCodeClient()
{
    // Requests under way fail now; each still holds the connections until it has ended.
    if (http_)
        http_->closeAll();
}

QString URLSessionOpenCodeClient::sessionPath(const QString& id) const
{
    if (!OpenCodeSessionID::isValid(id))
        throw OpenCodeServerClientError::invalidURL();
    return QStringLiteral("/session/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

URLSessionOpenCodeClient::Request URLSessionOpenCodeClient::makeRequest(const QString& path, const QByteArray& method,
                                                                       bool hasBody,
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

    Request request;
    request.method = method;
    request.target = url.path(QUrl::FullyEncoded).toUtf8();
    request.timeout = timeout;
    if (hasBody)
        request.headers.emplaceBack("Content-Type", "application/json");
    request.headers.emplaceBack("Accept", "application/json");
    if (serverPassword_) {
        const QByteArray credentials = (serverUsername_ + u':' + *serverPassword_).toUtf8();
        request.headers.emplaceBack("Authorization", "Basic " + credentials.toBase64());
    }
    return request;
}

QCoro::Task<QByteArray> URLSessionOpenCodeClient::perform(Request request, CancelToken token,
                                                          std::shared_ptr<qint64> bodyBytesRead)
{
    token.throwIfCancelled();
    // Nothing of the client is touched once the request is under way: it may be gone.
    const std::shared_ptr<LoopbackHTTPClient> http = http_;
    const std::shared_ptr<Held> held = held_;
    const qint64 cap = request.answerBytes > 0 ? std::min(request.answerBytes, limits_.answerBytes) : limits_.answerBytes;
    struct Answer {
        std::optional<int> status;
        QByteArray body;
        bool tooLarge = false;
    };
    const auto answer = std::make_shared<Answer>();
    // The body read so far counts as held until the caller has it.
    const auto charge = std::make_shared<HeldCharge>([held](qint64 bytes) { held->add(bytes); });
    LoopbackHTTPClient::Handlers handlers;
    handlers.head = [answer, cap](const LoopbackHTTPClient::Head& head) {
        answer->status = head.status;
        // Only a 2xx answer's body is read; any other is failed by its status.
        if (!isSuccess(head.status))
            return false;
        bool known = false;
        const qint64 length = head.header("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&known);
        answer->tooLarge = known && length > cap;
        return !answer->tooLarge;
    };
    LoopbackHTTPClient* client = http.get();
    handlers.body = [answer, cap, client, held, charge, bodyBytesRead](QByteArrayView piece) {
        if (bodyBytesRead)
            *bodyBytesRead += piece.size();
        held->note(answer->body.size() + client->heldBytes());
        if (piece.size() > cap - answer->body.size()) {
            answer->tooLarge = true;
            answer->body = QByteArray();
            charge->set(0);
            return false;
        }
        answer->body.append(piece);
        charge->set(answer->body.size());
        return true;
    };
    LoopbackHTTPClient::Pacing pacing{request.timeout, {}};
    pacing.deadline = request.deadline;
    // Chunk lines and their extensions count too, with room for any sane chunking.
    pacing.answerBytes = 2 * cap + 64 * 1024;
    try {
        co_await http->request(request.method, request.target, request.headers, request.body, std::move(handlers),
                               token, std::move(pacing));
    } catch (const MCPTransportError& error) {
        charge->set(0);
        answer->body = QByteArray();
        if (error.detail() == LoopbackHTTPClient::answerTooLargeMessage())
            throw OpenCodeServerClientError::answerTooLarge(cap);
        std::rethrow_exception(transportError(error));
    }
    charge->set(0);
    if (answer->tooLarge)
        throw OpenCodeServerClientError::answerTooLarge(cap);
    if (!answer->status || !isSuccess(*answer->status))
        throw OpenCodeServerClientError::unexpectedStatus(answer->status.value_or(0));
    co_return std::move(answer->body);
}

qint64 URLSessionOpenCodeClient::decodingCost(qint64 bytes, qsizetype values)
{
    // The parse copies the text once, a string may take twice its bytes as UTF-16, and each
    // value is an element of its container with its own share of the structure.
    constexpr qint64 perValue = 64;
    return 3 * bytes + std::min<qint64>(values, bytes / 2 + 1) * perValue;
}

qint64 URLSessionOpenCodeClient::budgetBytes() const
{
    const qint64 slice = LoopbackHTTPClient::kReadSliceBytes;
    const qint64 events = LoopbackOpenCodeEventStream::budgetBytes(limits_.eventValues);
    qint64 request = 0;
    for (const AnswerCap& cap : {limits_.health, limits_.session, limits_.sessionList}) {
        const qint64 bytes = std::min(cap.bytes, limits_.answerBytes);
        request = std::max(request, bytes + 2 * slice + decodingCost(bytes, cap.values));
    }
    return events + request;
}

template <class T>
QCoro::Task<T> URLSessionOpenCodeClient::fetch(Request request, AnswerCap cap, T (*decode)(const QByteArray&, qsizetype),
                                               CancelToken token)
{
    request.deadline = limits_.requestDeadline;
    request.answerBytes = cap.bytes;
    const std::shared_ptr<Held> held = held_;
    // A request starts within the pane's share of the app's time, and is charged to it
    // however it ends: a failing server costs its requests too.
    const std::shared_ptr<OpenCodeWorkBudget> budget = budget_;
    co_await budget->untilAvailable(token);
    // An answer abandoned at its cap was read all the same.
    struct Charge {
        std::shared_ptr<OpenCodeWorkBudget> budget;
        std::shared_ptr<qint64> read = std::make_shared<qint64>(0);
        std::optional<qint64> answerBytes = std::nullopt;
        ~Charge()
        {
            budget->charge(answerBytes ? OpenCodeWorkBudget::requestWork(*answerBytes)
                                       : OpenCodeWorkBudget::abandonedRequestWork(*read));
        }
    } spent{budget};
    const QByteArray body = co_await perform(std::move(request), token, spent.read);
    spent.answerBytes = body.size();
    HeldCharge charge([held](qint64 bytes) { held->add(bytes); });
    charge.set(body.size() + decodingCost(body.size(), cap.values));
    // Decoded off the GUI thread: even a body within its caps may take longer than a frame.
    struct Decoded {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    auto promise = std::make_shared<QPromise<Decoded>>();
    QFuture<Decoded> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, body, decode, values = cap.values] {
        Decoded decoded;
        try {
            decoded.value = decode(body, values);
        } catch (...) {
            decoded.failure = std::current_exception();
        }
        promise->addResult(std::move(decoded));
        promise->finish();
    });
    Decoded decoded = co_await future;
    if (decoded.failure)
        std::rethrow_exception(decoded.failure);
    co_return std::move(*decoded.value);
}

QCoro::Task<OpenCodeHealth> URLSessionOpenCodeClient::health(CancelToken token)
{
    Request request = makeRequest(QStringLiteral("/global/health"), "GET", false, limits_.request);
    co_return co_await fetch<OpenCodeHealth>(std::move(request), limits_.health,
                                             &decodeBody<OpenCodeHealth, &OpenCodeHealth::fromJson>, token);
}

QCoro::Task<QList<OpenCodeSession>> URLSessionOpenCodeClient::listSessions(CancelToken token)
{
    Request request = makeRequest(QStringLiteral("/session"), "GET", false, limits_.request);
    co_return co_await fetch<QList<OpenCodeSession>>(std::move(request), limits_.sessionList, &decodeSessions, token);
}

QCoro::Task<OpenCodeSession> URLSessionOpenCodeClient::session(QString id, CancelToken token)
{
    Request request = makeRequest(sessionPath(id), "GET", false, limits_.request);
    co_return co_await fetch<OpenCodeSession>(std::move(request), limits_.session,
                                              &decodeBody<OpenCodeSession, &OpenCodeSession::fromJson>, token);
}

QCoro::Task<OpenCodeSession> URLSessionOpenCodeClient::rename(QString id, QString title, CancelToken token)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key(QStringLiteral("title"));
    writer.value(title);
    writer.endObject();
    Request request = makeRequest(sessionPath(id), "PATCH", true, limits_.request);
    request.body = writer.take();
    co_return co_await fetch<OpenCodeSession>(std::move(request), limits_.session,
                                              &decodeBody<OpenCodeSession, &OpenCodeSession::fromJson>, token);
}

QString URLSessionOpenCodeClient::eventsFellBehindMessage()
{
    return QStringLiteral("The event stream fell behind the server by more than the pane's share.");
}

bool URLSessionOpenCodeClient::droppedEvents(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const OpenCodeTransportError& error) {
        return error.description() == eventsFellBehindMessage();
    } catch (const OpenCodeServerClientError& error) {
        return error == OpenCodeServerClientError::unexpectedStatus(0);
    } catch (...) {
        return false;
    }
}

std::unique_ptr<OpenCodeEventStream> URLSessionOpenCodeClient::events()
{
    Request request;
    try {
        request = makeRequest(QStringLiteral("/event"), "GET", false, limits_.events);
    } catch (...) {
        return std::make_unique<LoopbackOpenCodeEventStream>(std::current_exception());
    }
    // Compressed answers can hold events back.
    request.headers.emplaceBack("Accept-Encoding", "identity");
    const std::shared_ptr<Held> held = held_;
    return std::make_unique<LoopbackOpenCodeEventStream>(
        http_, std::move(request), limits_.eventValues, budget_, limits_.eventsBehind,
        [held](qint64 bytes) { held->note(bytes); },
        [held](qint64 bytes) { held->add(bytes); }, [held](const EventWork& work) { held->addWork(work); });
}

OpenCodeEvent URLSessionOpenCodeClient::parseEvent(const QString& type, const QByteArray& data)
{
    return OpenCodeEvent::classify(type, data);
}

} // namespace zenquil

#include "URLSessionOpenCodeClient.moc"
