#pragma once

#include <QByteArray>
#include <QString>

namespace zenquil {

// A request refused before any MCP processing: an HTTP status with a JSON-RPC invalid-request
// error. Written out it is the status, "Content-Type" "application/json" and the body
// {"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: <text>"},"id":null}.
// It carries no session identifier and no further headers.
struct AgentControlHTTPRefusal {
    static constexpr int kInvalidRequestCode = -32600;

    int status = 400;
    // One sentence; never any part of the request.
    QString text;

    // "Invalid Request: " followed by the text.
    QString message() const;
    // The JSON-RPC error object, compact.
    QByteArray body() const;
    static QByteArray contentType() { return QByteArrayLiteral("application/json"); }

    bool operator==(const AgentControlHTTPRefusal&) const = default;
};

} // namespace zenquil
