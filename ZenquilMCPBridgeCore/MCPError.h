#pragma once

#include <QByteArray>
#include <QString>

namespace zenquil {

// A JSON-RPC error of the MCP layer: its kind and one sentence of detail.
struct MCPError {
    enum class Kind {
        ParseError,     // -32700 "Parse error"
        InvalidRequest, // -32600 "Invalid Request"
        MethodNotFound, // -32601 "Method not found"
        InvalidParams,  // -32602 "Invalid params"
        InternalError,  // -32603 "Internal error"
    };

    MCPError() = default;
    MCPError(Kind errorKind, QString errorDetail, QString message = {})
        : kind(errorKind)
        , detail(std::move(errorDetail))
        , fixedMessage(std::move(message))
    {
    }

    Kind kind = Kind::InternalError;
    QString detail;
    // The whole message, where an HTTP-level answer words it itself ("Not Acceptable: …");
    // empty: the kind's text and the detail.
    QString fixedMessage;

    static MCPError invalidRequest(QString detail) { return {Kind::InvalidRequest, std::move(detail)}; }
    static MCPError internalError(QString detail) { return {Kind::InternalError, std::move(detail)}; }
    static MCPError invalidParams(QString detail) { return {Kind::InvalidParams, std::move(detail)}; }
    static MCPError methodNotFound(QString detail) { return {Kind::MethodNotFound, std::move(detail)}; }
    static MCPError parseError(QString detail) { return {Kind::ParseError, std::move(detail)}; }
    // An error of that kind whose message is exactly the text.
    static MCPError withMessage(Kind kind, QString message) { return {kind, message, message}; }

    int code() const;
    // The kind's text, e.g. "Invalid Request".
    QString description() const;
    // The fixed message, else the description, ": " and the detail.
    QString message() const;
    // The transport-level error object, compact:
    // {"jsonrpc":"2.0","error":{"code":C,"message":M},"id":null}
    QByteArray transportErrorBody() const;

    bool operator==(const MCPError&) const = default;
};

} // namespace zenquil
