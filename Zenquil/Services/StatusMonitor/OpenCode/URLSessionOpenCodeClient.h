#pragma once

#include "Services/StatusMonitor/OpenCode/OpenCodeServerClient.h"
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
// one read. Lives on the GUI thread and never blocks it.
class URLSessionOpenCodeClient final : public OpenCodeServerClient {
public:
    static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

    struct Limits {
        // Idle time-outs: a request fails when no bytes arrived for this long.
        std::chrono::milliseconds request{15000};
        std::chrono::milliseconds events{90000};
        // The largest answer body read; a larger one fails the request with answerTooLarge.
        qint64 answerBytes = kMaxAnswerBytes;
    };

    // A request ready to send.
    struct Request {
        QByteArray method;
        QByteArray target; // the path, percent-encoded
        LoopbackHTTPClient::Headers headers;
        QByteArray body;
        std::chrono::milliseconds timeout{0};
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
    // over the cap fails with answerTooLarge and its connection is closed.
    QCoro::Task<QByteArray> perform(Request request, CancelToken token = {});

    static OpenCodeEvent parseEvent(const QString& type, const QByteArray& data);
    // A session id that is safe as one path segment.
    static bool isValidSessionID(const QString& id);

    std::optional<int> port() const { return port_; }
    const QString& serverUsername() const { return serverUsername_; }
    bool hasServerPassword() const { return serverPassword_.has_value(); }

    // The most bytes one answer or event has held at once: what is kept of it and what the
    // connections had read and not yet handed on. For tests.
    qint64 peakHeldBytes() const { return held_->peak; }

private:
    struct Held {
        qint64 peak = 0;
        void note(qint64 bytes) { peak = std::max(peak, bytes); }
    };

    QString sessionPath(const QString& id) const;

    std::optional<int> port_;
    QString serverUsername_;
    std::optional<QString> serverPassword_;
    Limits limits_;
    // Held by each request under way too: a request outlives the client that sent it.
    std::shared_ptr<LoopbackHTTPClient> http_;
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

} // namespace zenquil
