#pragma once

#include "Services/StatusMonitor/OpenCode/OpenCodeServerClient.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeWorkBudget.h"
#include "ZenquilMCPBridgeCore/LoopbackHTTPClient.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace zenquil {

// The client of one pane's OpenCode server on the loopback address. Redirects are never
// followed, no cookies or proxy are used, and the server's credentials travel only in a
// hand-made Basic authorisation header: never in an address, a span or a log line. The
// server's terminal endpoints ("/tui...") are refused. Answers are outside input: the
// connection's buffers are the app's own, so one answer never holds more than its cap plus
// one read, a request never lives past its deadline, and an answer or event is decoded off
// the GUI thread, refused before decoding when it holds more values than its kind may. Lives
// on the GUI thread and never blocks it.
class URLSessionOpenCodeClient final : public OpenCodeServerClient {
public:
    static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

    // What one kind of answer may hold. OpenCode 1.19 answers a health check in 36 bytes
    // and a session in about 350 bytes of some 20 values; these leave a wide margin.
    struct AnswerCap {
        qint64 bytes = kMaxAnswerBytes;
        qsizetype values = 0;
    };

    struct Limits {
        // Idle time-outs: a request fails when no bytes arrived for this long.
        std::chrono::milliseconds request{15000};
        std::chrono::milliseconds events{90000};
        // The largest answer body read; a larger one fails the request with answerTooLarge.
        // Each kind's own cap below applies too.
        qint64 answerBytes = kMaxAnswerBytes;
        // A request (not the event stream) fails when it has not ended this long after it
        // started, however the server paces its answer.
        std::chrono::milliseconds requestDeadline{30000};
        AnswerCap health{64 * 1024, 1024};
        AnswerCap session{2 * 1024 * 1024, 64 * 1024};
        AnswerCap sessionList{8 * 1024 * 1024, 256 * 1024};
        // The most values one event's data may hold; its bytes are the framing's cap.
        qsizetype eventValues = OpenCodeEvent::kMaxValues;
        // The pane's share of the app's time (OpenCodeWorkBudget); zero units a second
        // counts the work and never waits. workClock empty: the steady clock.
        qint64 workPerSecond = OpenCodeWorkBudget::kUnitsPerSecond;
        qint64 workBurst = OpenCodeWorkBudget::kBurstUnits;
        OpenCodeWorkBudget::Clock workClock{};
        // How far behind its server an event stream may fall, in the pane's share of time:
        // once its jobs have spent that much work with the budget overdrawn after each, the
        // stream ends with eventsFellBehindMessage() and the next starts where the server is,
        // so what a server sent faster than its share (and the backlog the system holds of
        // it) never keeps the pane's newer events waiting for long.
        std::chrono::milliseconds eventsBehind{2000};
    };

    // What decoding the event streams took: the frames decoded, those refused by the value
    // cap, the values they held, the frames decoded on the GUI thread, and the bytes taken
    // from the connections. For tests.
    struct EventWork {
        qint64 frames = 0;
        qint64 refused = 0;
        qint64 values = 0;
        qint64 onGuiThread = 0;
        qint64 bytesRead = 0;
    };

    // A request ready to send.
    struct Request {
        QByteArray method;
        QByteArray target; // the path, percent-encoded
        LoopbackHTTPClient::Headers headers;
        QByteArray body;
        std::chrono::milliseconds timeout{0};
        // Zero: no whole deadline.
        std::chrono::milliseconds deadline{0};
        // Zero: the client's answer cap alone.
        qint64 answerBytes = 0;
    };

    // The credentials come from OPENCODE_SERVER_PASSWORD (an empty value still counts) and
    // OPENCODE_SERVER_USERNAME (else "opencode").
    URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment);
    URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment, Limits limits);
    ~URLSessionOpenCodeClient() override;

    QCoro::Task<OpenCodeHealth> health(CancelToken token = {}) override;
    QCoro::Task<QList<OpenCodeSession>> listSessions(CancelToken token = {}) override;
    QCoro::Task<OpenCodeSession> session(QString id, CancelToken token = {}) override;
    QCoro::Task<OpenCodeSession> rename(QString id, QString title, CancelToken token = {}) override;
    std::unique_ptr<OpenCodeEventStream> events() override;

    // A request ready to send; throws OpenCodeServerClientError (missingPort,
    // forbiddenTUIEndpoint, invalidURL) and then nothing is sent.
    Request makeRequest(const QString& path, const QByteArray& method, bool hasBody,
                        std::chrono::milliseconds timeout) const;
    // The body of a 2xx answer of at most the answer cap; throws for anything else. An answer
    // over the cap fails with answerTooLarge and its connection is closed. bodyBytesRead, when
    // given, counts what was taken of the body, of an answer that failed too.
    QCoro::Task<QByteArray> perform(Request request, CancelToken token = {},
                                    std::shared_ptr<qint64> bodyBytesRead = nullptr);

    static OpenCodeEvent parseEvent(const QString& type, const QByteArray& data);
    // The transport failure an event stream ends with once it fell too far behind its server.
    static QString eventsFellBehindMessage();
    // An event stream's failure says it dropped events it had read: it fell behind its server
    // (eventsFellBehindMessage()) or an event passed its cap (unexpectedStatus(0)).
    static bool droppedEvents(const std::exception_ptr& failure);

    std::optional<int> port() const { return port_; }
    const QString& serverUsername() const { return serverUsername_; }
    bool hasServerPassword() const { return serverPassword_.has_value(); }

    // The most bytes one answer or event has held at once: what is kept of it and what the
    // connections had read and not yet handed on. For tests.
    qint64 peakHeldBytes() const { return held_->peak; }
    // What the requests under way hold now, their decoding included, and the most they held
    // together; with the event stream's, bounded by budgetBytes().
    qint64 liveBytes() const { return held_->live; }
    qint64 peakLiveBytes() const { return held_->peakLive; }
    const EventWork& eventWork() const { return held_->events; }
    // The most the pane's requests and event stream hold together, decoding included.
    qint64 budgetBytes() const;
    // What the pane's event stream and requests have spent of its share of the app's time.
    OpenCodeWorkBudget& workBudget() const { return *budget_; }
    // Connections open to the server and requests under way. For tests.
    int connectionCount() const { return http_ ? http_->connectionCount() : 0; }
    int requestsInFlight() const { return http_ ? http_->requestsInFlight() : 0; }

    // What decoding a body of this many bytes and values may build, counted as held.
    static qint64 decodingCost(qint64 bytes, qsizetype values);

private:
    struct Held {
        qint64 peak = 0;
        qint64 live = 0;
        qint64 peakLive = 0;
        EventWork events;
        void note(qint64 bytes) { peak = std::max(peak, bytes); }
        void add(qint64 bytes)
        {
            live += bytes;
            peakLive = std::max(peakLive, live);
        }
        void addWork(const EventWork& work)
        {
            events.frames += work.frames;
            events.refused += work.refused;
            events.values += work.values;
            events.onGuiThread += work.onGuiThread;
            events.bytesRead += work.bytesRead;
        }
    };

    template <class T>
    QCoro::Task<T> fetch(Request request, AnswerCap cap, T (*decode)(const QByteArray&, qsizetype), CancelToken token);

    QString sessionPath(const QString& id) const;

    std::optional<int> port_;
    QString serverUsername_;
    std::optional<QString> serverPassword_;
    Limits limits_;
    // Held by each request under way too: a request outlives the client that sent it.
    std::shared_ptr<LoopbackHTTPClient> http_;
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
    // Held by the event streams and requests under way too.
    std::shared_ptr<OpenCodeWorkBudget> budget_;
};

} // namespace zenquil
