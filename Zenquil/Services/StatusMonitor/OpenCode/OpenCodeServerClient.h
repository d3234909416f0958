#pragma once

#include "Services/StatusMonitor/OpenCode/OpenCodeEvent.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeSession.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zenquil {

// One subscription to the server's events. Dropping it closes the connection.
class OpenCodeEventStream {
public:
    virtual ~OpenCodeEventStream() = default;
    // The next event, decoded off the GUI thread; an update of a session that waits to be
    // taken takes in the same update after it. Nothing once the server ended the stream.
    // Throws the stream's failure, or Cancelled when the token fired first.
    virtual QCoro::Task<std::optional<OpenCodeEvent>> next(CancelToken token) = 0;
    // Waits until the server has taken the subscription (its answer's head came): what
    // happens on the server from then on comes through this stream. False once the stream
    // ended first; next() tells why. Throws Cancelled when the token fired first.
    virtual QCoro::Task<bool> opened(CancelToken token) = 0;
};

// How a pane talks to its OpenCode server. Every call may be made at any time, also while
// others are under way; failures are thrown (OpenCodeServerClientError, OpenCodeTransportError,
// or Cancelled when the token fired). GUI thread.
class OpenCodeServerClient {
public:
    virtual ~OpenCodeServerClient() = default;

    virtual QCoro::Task<OpenCodeHealth> health(CancelToken token = {}) = 0;
    // In the server's order.
    virtual QCoro::Task<QList<OpenCodeSession>> listSessions(CancelToken token = {}) = 0;
    virtual QCoro::Task<OpenCodeSession> session(QString id, CancelToken token = {}) = 0;
    // The session as the server answers after the change.
    virtual QCoro::Task<OpenCodeSession> rename(QString id, QString title, CancelToken token = {}) = 0;
    // Opens a connection; neither waits nor fails: failures come out of the stream.
    virtual std::unique_ptr<OpenCodeEventStream> events() = 0;
};

} // namespace zenquil
