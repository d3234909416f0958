#pragma once

#include "ZenquilMCPBridgeCore/MCPByteStream.h"
#include "ZenquilMCPBridgeCore/MCPError.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace zenquil {

// One answer of the MCP layer to an HTTP request, before it is framed for the wire.
//   accepted  202, no body
//   ok        200, no body
//   data      200, the bytes
//   stream    200, the chunks as they come
//   error     the status, the JSON-RPC error object
struct MCPHTTPResponse {
    enum class Kind { Accepted, Ok, Data, Stream, Error };
    using Headers = QMap<QString, QString>;

    Kind kind = Kind::Ok;
    // The header map; for an error, its extra headers.
    Headers headers;
    QByteArray data;
    std::shared_ptr<MCPByteStream> stream;
    int errorStatus = 500;
    MCPError error;
    std::optional<QString> sessionID;

    static MCPHTTPResponse accepted(Headers headers = {});
    static MCPHTTPResponse ok(Headers headers = {});
    static MCPHTTPResponse withData(QByteArray bytes, Headers headers = {});
    static MCPHTTPResponse withStream(std::shared_ptr<MCPByteStream> stream, Headers headers = {});
    static MCPHTTPResponse withError(int status, MCPError error, std::optional<QString> sessionID = std::nullopt,
                                     Headers extraHeaders = {});

    // The status written: 202, 200 or the error's status.
    int status() const;
    // Every header field written. An error adds "Content-Type" "application/json" and
    // "MCP-Session-Id" when it carries a session.
    Headers headerFields() const;
    // The body of a whole answer: the data, the error object, or nothing (accepted, ok, stream).
    std::optional<QByteArray> body() const;
};

} // namespace zenquil
