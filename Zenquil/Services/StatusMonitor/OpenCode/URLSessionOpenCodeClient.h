#pragma once

#include "Services/StatusMonitor/OpenCode/OpenCodeServerClient.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zenquil {

// The client of one pane's OpenCode server on the loopback address. Redirects are never
// followed, no cookies or proxy are used, and the server's credentials travel only in a
// hand-made Basic authorisation header: never in an address, a span or a log line. The
// server's terminal endpoints ("/tui...") are refused. Lives on the GUI thread.
class URLSessionOpenCodeClient final : public OpenCodeServerClient {
public:
    // Idle time-outs: a request fails when no bytes arrived for this long.
    // The largest answer body read; a larger one fails the request with answerTooLarge.
    static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
    // How much of an answer is read at once.
    static constexpr qint64 kReadSliceBytes = 256 * 1024;

    struct Timeouts {
        std::chrono::milliseconds request{15000};
        std::chrono::milliseconds events{90000};
    };

    // The credentials come from OPENCODE_SERVER_PASSWORD (an empty value still counts) and
    // OPENCODE_SERVER_USERNAME (else "opencode"). session: null makes the client its own.
    URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment,
                             QNetworkAccessManager* session = nullptr);
    URLSessionOpenCodeClient(std::optional<int> port, const QMap<QString, QString>& environment, Timeouts timeouts,
                             QNetworkAccessManager* session = nullptr);
    ~URLSessionOpenCodeClient() override;

    QCoro::Task<OpenCodeHealth> health(CancelToken token = {}) override;
    QCoro::Task<QList<OpenCodeSession>> listSessions(CancelToken token = {}) override;
    QCoro::Task<OpenCodeSession> session(QString id, CancelToken token = {}) override;
    QCoro::Task<OpenCodeSession> rename(QString id, QString title, CancelToken token = {}) override;
    std::unique_ptr<OpenCodeEventStream> events() override;

    // A request ready to send; throws OpenCodeServerClientError (missingPort,
    // forbiddenTUIEndpoint, invalidURL) and then nothing is sent.
    QNetworkRequest makeRequest(const QString& path, const QByteArray& method, bool hasBody,
                                std::chrono::milliseconds timeout) const;
    // The body of a 2xx answer of at most kMaxAnswerBytes; throws for anything else.
    QCoro::Task<QByteArray> perform(QNetworkRequest request, QByteArray method, QByteArray body,
                                    CancelToken token = {});

    static OpenCodeEvent parseEvent(const QString& type, const QByteArray& data);
    // A session id that is safe as one path segment.
    static bool isValidSessionID(const QString& id);

    std::optional<int> port() const { return port_; }
    const QString& serverUsername() const { return serverUsername_; }
    bool hasServerPassword() const { return serverPassword_.has_value(); }

private:
    QString sessionPath(const QString& id) const;

    std::optional<int> port_;
    QString serverUsername_;
    std::optional<QString> serverPassword_;
    Timeouts timeouts_;
    std::unique_ptr<QNetworkAccessManager> ownedSession_;
    QNetworkAccessManager* session_;
};

} // namespace zenquil
